// The yardstick for the DataFlash parse: a plain C reader of the same log, two passes like the
// worker's (count the messages of every type, then decode every field into columns allocated at
// their final size), FMT records applied in file order in both passes.
//
//   dataflash_ref FILE   → one line: bytes=N read_ms=X parse_ms=Y messages=M checksum=C
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#define MAX_PLANS 4096
#define MAX_FIELDS 64

// count is filled by the first pass and sizes the columns; row is the next row the second pass
// writes. A numeric column holds doubles, a text column fixed slots of text_size bytes.
typedef struct {
  int type, length, nfields, count, row;
  char codes[MAX_FIELDS];
  int offsets[MAX_FIELDS];
  void *columns[MAX_FIELDS];
} plan_t;

static plan_t plans[MAX_PLANS];
static int nplans;
static int plan_of_fmt[1 << 20];  // FMT record number → plan, -1 when ignored

static int size_of(char c) {
  switch (c) {
    case 'b': case 'B': case 'M': return 1;
    case 'h': case 'H': case 'c': case 'C': return 2;
    case 'i': case 'I': case 'f': case 'e': case 'E': case 'L': case 'n': return 4;
    case 'd': case 'q': case 'Q': return 8;
    case 'N': return 16;
    case 'Z': case 'a': case 'A': return 64;
    default: return -1;
  }
}

// 0 marks a numeric code, which main takes as one double per row.
static int text_size(char c) { return c == 'n' ? 4 : c == 'N' ? 16 : c == 'Z' || c == 'a' || c == 'A' ? 64 : 0; }

static double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Reads the described type at byte 3, its length at 4, 16 format codes from 9 and 64 bytes of
// labels from 25. The slot is claimed by the final nplans++, so a rejected record leaves it for
// the next one.
static int compile_fmt(const uint8_t *p) {
  plan_t *pl = &plans[nplans];
  memset(pl, 0, sizeof *pl);
  pl->type = p[3];
  pl->length = p[4];
  // One byte more than each field, so text that fills its field completely still ends in a NUL.
  char format[17] = {0}, labels[65] = {0};
  memcpy(format, p + 9, 16);
  memcpy(labels, p + 25, 64);
  int nlabels = 0;
  // Counts the labels that are not empty: "A,,B" gives 2.
  for (char *s = labels; *s;) {
    char *comma = strchr(s, ',');
    size_t len = comma ? (size_t)(comma - s) : strlen(s);
    if (len) nlabels++;
    if (!comma) break;
    s = comma + 1;
  }
  int pairs = (int)strlen(format) < nlabels ? (int)strlen(format) : nlabels;
  // Fields start after the 3 header bytes. Format "Qf" puts them at 3 and 11 and ends at 15.
  int offset = 3;
  for (int f = 0; f < pairs && f < MAX_FIELDS; f++) {
    int size = size_of(format[f]);
    // An unknown code has no known size, so no later offset could be computed; the fields before
    // it are kept.
    if (size < 0) break;
    pl->codes[f] = format[f];
    pl->offsets[f] = offset;
    offset += size;
    pl->nfields = f + 1;
  }
  // A length of at least 3 makes scan move forward on every message, and the offset check keeps
  // each field inside its own message.
  if (pl->length < 3 || offset > pl->length || nplans == MAX_PLANS) return -1;
  return nplans++;
}

static uint64_t checksum;
static long messages;

// Fields lie at arbitrary byte offsets, so they are copied out with memcpy rather than read
// through a cast pointer.
static void decode(plan_t *pl, const uint8_t *p) {
  int r = pl->row++;
  for (int f = 0; f < pl->nfields; f++) {
    const uint8_t *q = p + pl->offsets[f];
    double v = 0;
    int8_t i8; int16_t i16; uint16_t u16; int32_t i32; uint32_t u32; float f32; int64_t i64; uint64_t u64;
    switch (pl->codes[f]) {
      case 'b': memcpy(&i8, q, 1); v = i8; break;
      case 'B': case 'M': v = *q; break;
      case 'h': memcpy(&i16, q, 2); v = i16; break;
      case 'H': memcpy(&u16, q, 2); v = u16; break;
      case 'i': memcpy(&i32, q, 4); v = i32; break;
      case 'I': memcpy(&u32, q, 4); v = u32; break;
      case 'f': memcpy(&f32, q, 4); v = f32; break;
      case 'd': memcpy(&v, q, 8); break;
      // These codes store hundredths: a raw 1234 becomes 12.34.
      case 'c': memcpy(&i16, q, 2); v = i16 / 100.0; break;
      case 'C': memcpy(&u16, q, 2); v = u16 / 100.0; break;
      case 'e': memcpy(&i32, q, 4); v = i32 / 100.0; break;
      case 'E': memcpy(&u32, q, 4); v = u32 / 100.0; break;
      case 'L': memcpy(&i32, q, 4); v = i32 / 1e7; break;
      case 'q': memcpy(&i64, q, 8); v = (double)i64; break;
      case 'Q': memcpy(&u64, q, 8); v = (double)u64; break;
      default: {
        // Texts without their NULs; arrays as they are.
        int n = text_size(pl->codes[f]);
        char *out = (char *)pl->columns[f] + (size_t)r * n;
        if (pl->codes[f] == 'a' || pl->codes[f] == 'A') {
          memcpy(out, q, n);
        } else {
          int k = 0;
          // Drops NULs wherever they stand and closes the gaps.
          for (int j = 0; j < n; j++) if (q[j]) out[k++] = (char)q[j];
          if (k < n) out[k] = 0;
        }
        checksum += (uint8_t)out[0];
        continue;
      }
    }
    ((double *)pl->columns[f])[r] = v;
    checksum += (uint64_t)(int64_t)v;
  }
  messages++;
}

// The first pass compiles each FMT record and notes its plan by record number; the second looks
// the number up, so a message meets the same plan both times even if its type was redefined
// midway.
static void scan(const uint8_t *b, size_t size, int decoding) {
  int current[256];
  for (int t = 0; t < 256; t++) current[t] = -1;
  int fmts = 0;
  size_t p = 0;
  while (p + 3 <= size) {
    // Without the two header bytes the scan moves on by one byte until it finds them again.
    if (b[p] != 0xa3 || b[p + 1] != 0x95) { p++; continue; }
    int type = b[p + 2];
    if (type == 128) {
      if (p + 89 > size) break;
      int id = decoding ? plan_of_fmt[fmts] : compile_fmt(b + p);
      if (!decoding && fmts < (1 << 20)) plan_of_fmt[fmts] = id;
      fmts++;
      if (id >= 0 && plans[id].type != 128) current[plans[id].type] = id;
      p += 89;
      continue;
    }
    // A type with no plan has no known length, so just the header is skipped and the scan looks
    // for the next one.
    if (current[type] < 0) { p += 3; continue; }
    plan_t *pl = &plans[current[type]];
    if (p + pl->length > size) break;
    if (decoding) { if (pl->row < pl->count) decode(pl, b + p); }
    else pl->count++;
    p += pl->length;
  }
}

int main(int argc, char **argv) {
  if (argc < 2) { fprintf(stderr, "usage: dataflash_ref FILE\n"); return 2; }
  double t0 = now_ms();
  FILE *f = fopen(argv[1], "rb");
  if (!f) { perror(argv[1]); return 1; }
  fseek(f, 0, SEEK_END);
  size_t size = (size_t)ftell(f);
  fseek(f, 0, SEEK_SET);
  uint8_t *bytes = malloc(size ? size : 1);
  if (fread(bytes, 1, size, f) != size) { perror("read"); return 1; }
  fclose(f);
  double t1 = now_ms();
  scan(bytes, size, 0);
  // Columns can be allocated only now, when count is final. One row is the minimum, so malloc is
  // not asked for 0 bytes.
  for (int i = 0; i < nplans; i++) {
    plan_t *pl = &plans[i];
    for (int k = 0; k < pl->nfields; k++) {
      int n = text_size(pl->codes[k]);
      pl->columns[k] = malloc((size_t)(pl->count ? pl->count : 1) * (n ? n : sizeof(double)));
    }
  }
  scan(bytes, size, 1);
  double t2 = now_ms();
  printf("bytes=%zu read_ms=%.1f parse_ms=%.1f messages=%ld checksum=%llu\n", size, t1 - t0, t2 - t1, messages,
         (unsigned long long)checksum);
  return 0;
}
