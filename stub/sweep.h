// Sweeping the private directories of runs that are gone: a run killed
// outright (or a power cut) cannot remove its own, so the next run does.
#pragma once

// Removes, in `base`, every directory that has the private directory's
// name pattern, is the user's own, closed to others and no link, and whose
// lock file is there and free, with all in it (RemoveUnlockedDir). A
// directory whose lock is held belongs to a run of which something still
// lives (the stub, or the installer it started) and is never touched.
void SweepAbandonedDirs(const char* base);
