// Sweeping the private directories of runs that are gone: a run killed
// outright (or a power cut) cannot remove its own, so the next run does.
#pragma once

// Removes, in `base`, every directory that has the private directory's
// name pattern, is the user's own, closed to others and no link, and whose
// lock file is there and free, with all in it. A directory whose lock is
// held belongs to a live run and is never touched. One without a lock file
// goes only when it is empty: it may be a run's that is making it right
// now, which then makes another.
void SweepAbandonedDirs(const char* base);
