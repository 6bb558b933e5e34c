# The text of the creation and bzip2 benchmarks: a fixed vocabulary with 400
# made-up words, and lines of twelve of them, some with a number. Call
# TextWords() once after srand(seed); the same seed gives the same text on
# every run and every machine.

function TextWords(   i, j, s, len) {
  words = split("archive package entry stub installer runtime library help message profile " \
                "session queue window thread buffer header trailer checksum stream block " \
                "the of and to in is for with on as by", w, " ")
  for (i = 0; i < 400; i++) {
    s = ""; len = 3 + int(rand() * 7)
    for (j = 0; j < len; j++) s = s sprintf("%c", 97 + int(rand() * 26))
    w[words + i + 1] = s
  }
  words += 400
}

# One line, cut so that it and its line feed take at most `room` bytes.
function TextLine(room,   line, k) {
  line = w[1 + int(rand() * words)]
  for (k = 0; k < 11; k++) line = line " " w[1 + int(rand() * words)]
  if (rand() < 0.3) line = line " " int(rand() * 100000)
  if (length(line) + 1 > room) line = substr(line, 1, room - 1)
  return line
}
