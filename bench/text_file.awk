# With text_words.awk: prints `total` bytes (about) of text lines made
# from seed `seed`, the same on every run.
BEGIN {
  srand(seed)
  TextWords()
  for (done = 0; done < total; done += length(line) + 1) {
    line = TextLine(total - done)
    print line
  }
}
