/* A small host built against the installed library only (its header, its
 * pkg-config file or its CMake package): it writes a one-second tone, asks
 * the library for its length, exports it mixed on one track into a WAV file
 * the way the README shows, and checks what the file holds.
 * Usage: host FOLDER (ending in a separator). Exit status 0 when every check
 * holds; each failed check is named on stderr. */
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <threads.h>

#include "qpz32d5.h"

static int failures = 0;

static void Check(int ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "host: failed: %s\n", what);
    ++failures;
  }
}

static void PutLe(unsigned char* p, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) p[i] = (unsigned char)(v >> (8 * i));
}

static uint32_t GetLe(const unsigned char* p, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

/* A 16-bit mono 44.1 kHz WAV of `frames` frames of a 441 Hz tone. */
static int WriteTone(const char* path, int32_t frames) {
  unsigned char header[44] = {0};
  memcpy(header, "RIFF", 4);
  PutLe(header + 4, 36 + 2 * (uint32_t)frames, 4);
  memcpy(header + 8, "WAVEfmt ", 8);
  PutLe(header + 16, 16, 4);
  PutLe(header + 20, 1, 2);
  PutLe(header + 22, 1, 2);
  PutLe(header + 24, 44100, 4);
  PutLe(header + 28, 88200, 4);
  PutLe(header + 32, 2, 2);
  PutLe(header + 34, 16, 2);
  memcpy(header + 36, "data", 4);
  PutLe(header + 40, 2 * (uint32_t)frames, 4);
  FILE* f = fopen(path, "wb");
  if (f == NULL) return 0;
  int ok = fwrite(header, 1, sizeof header, f) == sizeof header;
  for (int32_t i = 0; i < frames && ok; ++i) {
    unsigned char s[2];
    PutLe(s, (uint32_t)(int16_t)(8000 * sin(i * 2 * 3.14159265358979 / 100)), 2);
    ok = fwrite(s, 1, 2, f) == 2;
  }
  return fclose(f) == 0 && ok;
}

int main(int argc, char** argv) {
  if (argc != 2 || strlen(argv[1]) > 900) {
    fprintf(stderr, "usage: host FOLDER/\n");
    return 2;
  }
  char tone[1024], mix[1024];
  snprintf(tone, sizeof tone, "%stone.wav", argv[1]);
  snprintf(mix, sizeof mix, "%smix.wav", argv[1]);
  const int32_t frames = 44100;
  Check(WriteTone(tone, frames), "writing the tone");

  /* Without AInit. */
  Check(ANummer() != 0, "ANummer gives the library's number");
  Check(AWaveDauer(tone) == frames * 4, "AWaveDauer gives one second of time line");
  Check(AWaveDauer(mix) == 0, "AWaveDauer of a missing file is 0");
  AExport(mix, 176400);
  FILE* early = fopen(mix, "rb");
  Check(early == NULL, "AExport before AInit creates nothing");
  if (early != NULL) fclose(early);

  /* An export of the tone on track 0, as the README's session does. */
  const int32_t length = 176400;
  ATyp(200);
  ATyp(0);
  Check((AInit(0) & QPZ_STATUS_BUFFERS_MISSING) == 0, "AInit allocates its buffers");
  PPlay(tone, 0, 0, 0, 0, 256);
  Check((AExport(mix, length) & QPZ_STATUS_BUFFERS_MISSING) == 0, "AExport begins");
  AStart(length);
  RWaveParam(50, 1);
  /* The export takes a fraction of a second; give up after 20 s. */
  const int32_t endMs = length / 882 * 5;
  for (int i = 0; i < 20000 && AGetTime(1) < endMs; ++i) thrd_sleep(&(struct timespec){.tv_nsec = 1000000}, NULL);
  Check(AGetTime(1) >= endMs, "the export clock reaches the length");
  AExport("", 0);
  AEnd();

  FILE* f = fopen(mix, "rb");
  static unsigned char file[44 + 176400 + 16];
  size_t got = 0;
  if (f != NULL) {
    got = fread(file, 1, sizeof file, f);
    fclose(f);
  }
  Check(got == 44 + (size_t)length, "the export file holds the header and the whole length");
  Check(got >= 44 && memcmp(file, "RIFF", 4) == 0 && memcmp(file + 8, "WAVE", 4) == 0, "the export is a WAV");
  Check(got >= 44 && GetLe(file + 22, 2) == 2 && GetLe(file + 40, 4) == (uint32_t)length,
        "its header: stereo, the whole length");
  /* The tone at unity volume in the centre is in both channels, not silent. */
  int16_t peak = 0;
  for (size_t p = 44; p + 4 <= got; p += 4) {
    const int16_t left = (int16_t)GetLe(file + p, 2), right = (int16_t)GetLe(file + p + 2, 2);
    Check(left == right, "the centred tone is alike in both channels");
    if (left != right) break;
    if (left > peak) peak = left;
  }
  Check(peak > 1000, "the export holds the tone");
  remove(tone);
  remove(mix);
  if (failures == 0) printf("host: every check holds\n");
  return failures == 0 ? 0 : 1;
}
