# The benchmarks' median: of the blank-separated numbers in `list`; leaves
# the smallest in `lo` and the largest in `hi`.
function median(list,   v, c, i, j, x) {
  c = split(list, v, " ")
  for (i = 2; i <= c; i++) { x = v[i]; for (j = i - 1; j >= 1 && v[j] > x; j--) v[j + 1] = v[j]; v[j + 1] = x }
  lo = v[1]; hi = v[c]
  return (c % 2) ? v[(c + 1) / 2] : (v[c / 2] + v[c / 2 + 1]) / 2
}
