/*
 * qpz32d5 - audio engine library of a loop-based music-making application.
 *
 * The flat C interface a host program drives the engine through. No C++
 * exception ever leaves an export.
 *
 * Threads: every export is called from one host thread. The engine's own
 * work runs on the worker thread that AInit starts; two host threads calling
 * exports at once (for example queueing on one track) race with each other.
 *
 * Ready: the engine is ready from a successful AInit to AEnd. Before AInit,
 * after AEnd and after an AInit that could not allocate, it is not ready:
 * each export's comment below says what it does then ("Not ready: ...").
 * These exports need the work buffers (the engine ready) and do nothing
 * without them:
 *   AEnd, AExport, APlay, PPlay, RTimer, DGetZeit, DPlayUpdate, DCloseAll
 *   (once a device is open), RWaveLaden, RWaveStop, RWavToTemp, DPlayFile,
 *   DPlayFileClose, ARecInit, ARecStart, ARecTimer, ARecStop, and the
 *   keywords of REffekt and RDrum that start, stop or touch the rings.
 * AStart and AStop post their command even then: it waits in the mailbox
 * (after their bounded wait) until AInit clears it. Everything else works
 * in either state; what it sets before AInit is either kept (ATyp, AFenster,
 * ADevice, the fader and pitch, the output volume) or reset by AInit (track
 * pans, host parameters, drum settings, temporary names).
 *
 * ABI rules
 *  - QPZ_CALL is __stdcall on 32-bit Windows and empty elsewhere; names are
 *    undecorated on every target.
 *  - Values are int32_t. Everything that carries a handle or an address is
 *    intptr_t (32 bits on 32-bit Windows, 64 bits on 64-bit Linux).
 *  - A host file handle is a HANDLE on Windows and a file descriptor on POSIX;
 *    0 and -1 both mean "none".
 *  - Texts are zero-terminated 8-bit strings.
 *
 * Units: positions and lengths on the time line are bytes of the engine's
 * 44 100 Hz 16-bit stereo output stream (176 400 bytes per second).
 *
 * The status word (returned by most exports, sign-extended):
 *   0x01 work buffers missing      0x02 sound output failed
 *   0x04 recording input failed    0x08 streaming overload
 *   0x10 recording write failed    0x20 reduced output format
 *   0x40 export write failed (a write to the export file failed; the next
 *        export's begin clears it)
 */
#ifndef QPZ32D5_H
#define QPZ32D5_H

#include <stdint.h>

#if defined(_WIN32) && !defined(_WIN64)
#define QPZ_CALL __stdcall
#else
#define QPZ_CALL
#endif

/* On Windows the module definition names the exports, and a host that links
 * the engine statically (not through the DLL) defines QPZ_STATIC. */
#if defined(_WIN32)
#if defined(QPZ_BUILDING_LIBRARY) || defined(QPZ_STATIC)
#define QPZ_EXPORT
#else
#define QPZ_EXPORT __declspec(dllimport)
#endif
#else
#define QPZ_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define QPZ_API(ret) QPZ_EXPORT ret QPZ_CALL

/* Status word bits. */
#define QPZ_STATUS_BUFFERS_MISSING 0x01
#define QPZ_STATUS_OUTPUT_FAILED 0x02
#define QPZ_STATUS_RECORD_INPUT_FAILED 0x04
#define QPZ_STATUS_STREAM_OVERLOAD 0x08
#define QPZ_STATUS_RECORD_WRITE_FAILED 0x10
#define QPZ_STATUS_REDUCED_OUTPUT 0x20
#define QPZ_STATUS_EXPORT_WRITE_FAILED 0x40

/* An end position that is never reached (9999 s of stream). */
#define QPZ_NO_END 1763823600

/* ---- Engine lifecycle and facade ------------------------------------- */

/* Sizes and allocates every work buffer, fills the lookup tables, chooses the
 * temporary file names, creates the locks, the wake-up event and the worker
 * thread. Returns the status word (0x01 set when allocation failed, and the
 * engine then stays not ready). A second call while ready resets fields and
 * keeps the buffers and the worker. */
QPZ_API(int32_t) AInit(intptr_t window);
/* Stops the worker, closes all voices, frees every buffer, deletes the
 * temporary files except the host's own. Not ready: returns the status word
 * and does nothing. Unloading the library (or the process's exit) without
 * AEnd runs it too.
 * Windows hosts should call AEnd before FreeLibrary: the unload runs it
 * under the loader's lock, where the worker cannot end by itself, so it is
 * told to stop, given at most 2 s to leave its loop, and then ended by
 * force; the sound voices are stopped but not released (their release
 * waits for the sound system's threads, which that lock holds). At the
 * process's exit (the worker already gone) the library only deletes the
 * temporary files AEnd deletes. */
QPZ_API(int32_t) AEnd(void);
/* Ends the worker loop but keeps the engine ready with all buffers. Returns
 * 1. Not ready: the same (no worker to end). */
QPZ_API(int32_t) AExit(void);
/* code < 100: engine type (3, 4: smaller track regions; 4: export header takes
 * the counted length) and tempo grid reset; 100..199: option code;
 * 200..299: tempo profile (0, 10, 20, 40, 80). Returns 1. Either state; the
 * sizes follow at the next AInit, so call it before AInit. */
QPZ_API(int32_t) ATyp(int32_t code);
/* Sets the window the sound output binds to. Returns 1. Either state. */
QPZ_API(int32_t) AFenster(intptr_t window);
/* Total physical memory in bytes, saturated at 2^31 - 1. Either state. */
QPZ_API(int32_t) AMemory(void);
/* A fixed identification number of this library. Either state. */
QPZ_API(int32_t) ANummer(void);
/* No effect; return 1 in either state. */
QPZ_API(int32_t) ATimer(void);
QPZ_API(int32_t) Fade(void);
QPZ_API(int32_t) ATest(int32_t a, int32_t b);
/* Appends one memory-status line with the label to the diagnostic file
 * (memo.txt in the private folder /tmp/qpz32d5-UID/ on POSIX, never through
 * a link). Returns 1. Either state. */
QPZ_API(int32_t) Debimem(const char* label);
/* ADevice(0), AInit(0), track 0 volume 32000. Returns 0 (also when AInit
 * failed: the engine then stays not ready). */
QPZ_API(int32_t) PInit(void);
/* AStop, AEnd. Returns 0. Not ready: as AStop and AEnd are then. */
QPZ_API(int32_t) PClose(void);
/* AStart(999 s), mix step on. Returns 0. Not ready: the start waits in the
 * mailbox, the mix switch is set; the next AInit clears both. */
QPZ_API(int32_t) PStart(void);
/* AStop. Returns 0. Not ready: as AStop. */
QPZ_API(int32_t) PStop(void);

/* ---- Transport --------------------------------------------------------- */

/* Starts (or extends) playback up to the given end position; waits at most
 * about 610 ms for the worker. Returns the status word. Not ready: no worker
 * takes the command; it returns after the whole wait, the command stays in
 * the mailbox and the next AInit clears it. */
QPZ_API(int32_t) AStart(int32_t playEnd);
/* Stops and resets the transport; waits at most about 210 ms. Returns 1.
 * Not ready: returns 1 after the whole wait, the command left in the mailbox
 * (the next AInit clears it). */
QPZ_API(int32_t) AStop(void);
/* Sets the play end at once. Returns 1. Not ready: the same; AInit sets the
 * play end to 0. */
QPZ_API(int32_t) APos(int32_t playEnd);
/* The play clock in milliseconds (export progress during a mix export).
 * Not ready: the last clock the engine published, 0 before the first AInit. */
QPZ_API(int32_t) AGetTime(int32_t slot);
/* Runs one mix step: on the caller's thread when no worker runs, else on the
 * worker's next pass, waited for at most about 210 ms. Returns what the step
 * returns: 1 with the transport standing, else the status word (also when
 * the worker did not come round in time). Not ready: does nothing and
 * returns the status word. */
QPZ_API(int32_t) RTimer(void);

/* ---- Tracks and play queue -------------------------------------------- */

/* Queues a play request on a track. kindRef points to a 16-bit value: 99
 * ("c") = open fileName; otherwise the sample is the region (regionSize bytes
 * at fileOffset) of the host's open file handle1. start, length and offset
 * are rounded down to multiples of 4; a length below 4 plays to the file's
 * end. volume 256 = unity. Returns 0 (also when nothing was queued: track
 * out of range, queue full). Not ready: returns 0 and queues nothing. */
QPZ_API(int32_t) APlay(int32_t sampleId, intptr_t handle1, intptr_t handle2,
                       int32_t regionSize, int32_t fileOffset, intptr_t kindRef,
                       const char* fileName, int32_t track, int32_t start,
                       int32_t length, int32_t offset, int32_t volume);
/* APlay of a named file with sample identity 0. Returns 0. Not ready: as
 * APlay. */
QPZ_API(int32_t) PPlay(const char* fileName, int32_t track, int32_t start,
                       int32_t length, int32_t offset, int32_t volume);
/* Pans a track: 117..139 centre, < 15 left only, > 240 right only, else the
 * pan position. Returns 1; 0 for a track outside 0..48. Not ready: the same;
 * AInit sets every pan back to centre. */
QPZ_API(int32_t) AMitte(int32_t track, int32_t value);

/* ---- Temporary files and disk budget ----------------------------------- */

/* Names the directory (ending in a separator) for the busiest temporary
 * files; relocates them once per process when it has more room, its names
 * fit 220 bytes and no other user may write in it (POSIX: owned by the user,
 * not writable by group or others), and computes the recording budget.
 * Returns 0. Either state, but AInit forgets the directory and chooses the
 * names anew while the once-per-process relocation stays spent: call it
 * after AInit. */
QPZ_API(int32_t) ASetPfad(const char* directory);
/* Free space in MiB of drive number n (0 = A, 2 = C, ...), 0 when unknown.
 * On POSIX drive C is the root file system. Either state. */
QPZ_API(int32_t) AGetFree(int32_t drive);
/* Copies one temporary file name (at most 220 bytes with its zero) into the
 * buffer: kind 0 take, 1 prepared sample, 20 the host's own, others the
 * family name with letter 'a' + kind. Returns 0. The names live in a folder
 * private to the user (POSIX: $XDG_RUNTIME_DIR/qpz32d5/, else $TMPDIR or
 * /tmp/ + qpz32d5-UID/, mode 0700) whose names always fit the buffer whole.
 * Either state: the names AInit chose last (before the first AInit the take,
 * prepared and host names are empty and the family names bare). */
QPZ_API(int32_t) AGetString(char* buffer, int32_t kind);

/* ---- Mix export -------------------------------------------------------- */

/* With a name and a nonzero length: begins exporting the mix into a WAV file
 * of that many data bytes. Otherwise: finishes a running export (header
 * rewritten, transport stopped). Returns the status word. Not ready: returns
 * the status word and creates nothing.
 * A write to the export file that fails (a full disk) ends the export: the
 * file keeps the whole frames written so far under a header of that length,
 * 0x40 is set in the status word, and AGetTime reports the length's time, so
 * that a host waiting for it stops; the finishing call returns the status
 * word with 0x40. A file that cannot be created is not reported, but the
 * clock does not wait for it either. */
QPZ_API(int32_t) AExport(const char* fileName, int32_t length);
/* Picture positions: no effect, return 0 in either state. */
QPZ_API(int32_t) ABilder(int32_t a, int32_t b, int32_t c, int32_t d,
                         int32_t e, int32_t f, int32_t g);
QPZ_API(int32_t) ABildpos(int32_t a);

/* ---- Durations --------------------------------------------------------- */

/* Length of a sample file in time-line bytes; 0 when unusable, negative for
 * a WAV that is not PCM. Needs no AInit. */
QPZ_API(int32_t) AWaveDauer(const char* fileName);
/* The same for a sample at an offset of the host's open file, assuming
 * fileLength bytes of sample. Needs no AInit. */
QPZ_API(int32_t) BWaveDauer(intptr_t file, int32_t offset, int32_t fileLength);

/* ---- Format converter -------------------------------------------------- */

/* Converts a PCM WAV file into the compressed sample format. Returns 1.
 * Needs no AInit. */
QPZ_API(int32_t) W2P(const char* wavName, const char* compressedName);

/* ---- Sound output ------------------------------------------------------ */

/* Opens the sound device if needed and creates the voice of slot >= 1.
 * Returns the status word (0x02 set when the device failed). Either state:
 * before AInit it opens the device (and the voice) without the locks. */
QPZ_API(int32_t) DStart(int32_t slot);
/* Closes every voice and the device. 1 if the device is not open, 0 if the
 * engine's locks do not exist (not ready: nothing is closed), otherwise 0. */
QPZ_API(int32_t) DCloseAll(void);
/* DCloseAll; returns 1 in either state. */
QPZ_API(int32_t) ADSoff(void);
/* Master fader of the arrangement voice: 0..32767. Returns 1. Either state:
 * the value is kept and applied when the voice is prepared or started. */
QPZ_API(int32_t) ASetFader(int32_t ignored, int32_t fader);
/* Common pitch of all voices: frequency = pitch + 37800 Hz. Returns 1.
 * Either state: the frequencies are kept, created voices take them at once. */
QPZ_API(int32_t) ASetPitch(int32_t pitch);
/* Measured play position in bytes of a voice (0 or less: voices 2..28;
 * 111: voice 1 even while stopped). 0 while the device is not open; not
 * ready: 0 without measuring. */
QPZ_API(int32_t) DGetZeit(int32_t slot);
/* Stops, respectively resumes, every created voice. Return 1 in either
 * state (nothing to do while the device is not open). */
QPZ_API(int32_t) RWavePause1(void);
QPZ_API(int32_t) RWavePause2(void);
/* One output streaming pass (the worker runs it itself). 0 when the locks
 * do not exist (not ready: no pass) or the voice table was never filled,
 * else 1. */
QPZ_API(int32_t) DPlayUpdate(void);

/* ---- Single-sample player and host parameters ------------------------- */

/* Prepares (unless mode is 123) and loads a sample into the player and starts
 * it. 0 = loaded, 1 = failed. Not ready: returns 0 and loads nothing. */
QPZ_API(int32_t) RWaveLaden(const char* fileName, int32_t mode, intptr_t file,
                            int32_t offset, int32_t length);
/* Stops and unloads the player's sample. Returns 1; not ready: 0, nothing
 * done. */
QPZ_API(int32_t) RWaveStop(void);
/* Sets host parameter index (0..298) to value; 50 switches the mix step,
 * 60..128 set track volumes. Returns the status word. Not ready: the same;
 * AInit zeroes the table and resets the volumes. */
QPZ_API(int32_t) RWaveParam(int32_t index, int32_t value);
/* Reads result entry index (0..59); 0 outside the table. Either state
 * (AInit zeroes the table). */
QPZ_API(int32_t) RGetParam(int32_t index);
/* The arrangement voice's position in mono bytes; 0 until the arrangement
 * output has first started. Not ready: the last position published (/ 2),
 * without measuring. */
QPZ_API(int32_t) RWaveGetTime(void);
/* Stubs kept for the host, the same in either state: RWavePlay and RWaveRec
 * return the status word, RWaveGetInfo and RRecoSave 0, RWaveTransfer 0
 * (after taking and releasing the transfer lock while ready), the others 1. */
QPZ_API(int32_t) RWavePlay(void);
QPZ_API(int32_t) RWaveRec(int32_t a);
QPZ_API(int32_t) RWaveSave(void);
QPZ_API(int32_t) RWaveFilter(int32_t a);
QPZ_API(int32_t) RWaveTakt(void);
QPZ_API(int32_t) RWaveGetInfo(int32_t a);
QPZ_API(int32_t) RWaveSetInfo(int32_t a);
QPZ_API(int32_t) RWaveTransfer(int32_t a);
QPZ_API(int32_t) RRecoSave(int32_t a);
QPZ_API(int32_t) RMenu(void);
QPZ_API(int32_t) AVbInfoCall(int32_t a);

/* ---- Sample preparation ------------------------------------------------ */

/* Prepares a sample (file, or region of the host's open file) as raw 16-bit
 * mono 44.1 kHz into destination (target <= 0) or drum slot target - 1.
 * 0 = done, 1 = a file could not be opened, mapped or read. Not ready:
 * returns 0 and writes nothing. */
QPZ_API(int32_t) RWavToTemp(const char* source, const char* destination,
                            int32_t target, intptr_t file, int32_t offset,
                            int32_t length, int32_t fade);

/* ---- File player ------------------------------------------------------- */

/* Plays a sample file on voice slot 1..28, once or looping. Returns 1 (also
 * when it cannot play: during an export or a recording). Not ready: 0,
 * nothing played. */
QPZ_API(int32_t) DPlayFile(const char* fileName, int32_t loop, int32_t slot);
/* 1 while the slot's position has not passed its file's end; 0 after it or
 * when the slot has no file (so 0 while not ready). */
QPZ_API(int32_t) DPlayFileCheck(int32_t slot);
/* Stops the slot and closes its file: 0 when closed; 1 when the device is not
 * open or the slot has no file. Not ready (device open): 0, nothing closed. */
QPZ_API(int32_t) DPlayFileClose(int32_t slot);

/* ---- Waveform overview ------------------------------------------------- */

/* Minimum and maximum of each of columns equal parts of a 16-bit sample file
 * (after a 90-byte header) into result[2 * columns]; an empty column gives
 * (32760, -32760). 0 done (nothing written for columns <= 0), 1 the file
 * cannot be opened (result untouched). Needs no AInit. AWellePos returns 0
 * in either state. */
QPZ_API(int32_t) AWelle(const char* fileName, int32_t columns, int16_t* result);
QPZ_API(int32_t) AWellePos(int32_t a);

/* ---- Effects and drum machine ----------------------------------------- */

/* Effect keyword interface; "GetPlayBuffer" returns the mix ring's address.
 * Not ready: settings and host parameters are stored (AInit resets them),
 * "GetPlayBuffer" gives 0, and what would touch the rings, the voices or the
 * player (starts, the metronome, a capture named by file name) does nothing
 * and returns 1. */
QPZ_API(intptr_t) REffekt(const char* keyword, int32_t value);
/* Drum machine keyword interface; value carries addresses for "ADrum",
 * "LDrum" and "Metronom". Not ready: settings are stored (AInit clears the
 * drum record), the starts ("DrumPlayStart", "DrumDoppel", "DrumPreload")
 * and the stop do nothing; each keyword returns its usual result. */
QPZ_API(int32_t) RDrum(const char* keyword, intptr_t value, int32_t index);
QPZ_API(int32_t) RpDrum(const char* keyword, intptr_t value, int32_t index);

/* ---- Recording --------------------------------------------------------- */

/* Names the final take file and probes the input: 2 records while playing,
 * 1 only with the output closed (also after ARecDuplex; the output is then
 * closed), 0 no input. Works without AInit. */
QPZ_API(int32_t) ARecTest(const char* fileName);
/* The card cannot record and play at once: takes close the output. Returns
 * the status word. Either state. */
QPZ_API(int32_t) ARecDuplex(int32_t a);
/* Opens the input and queues its 40 buffers; 0x04 in the status word when
 * the input does not open. Status word at once without AInit. */
QPZ_API(int32_t) ARecInit(int32_t a);
/* Starts the input and the take file. Status word (at once without AInit). */
QPZ_API(int32_t) ARecStart(void);
/* The take's length so far in time-line bytes; 0 without a take (so 0
 * before the first AInit). */
QPZ_API(int32_t) ARecPlay(void);
/* Collects the full input buffers into the take; call at least every 2 s.
 * 0x10 in the status word once the disk budget is spent. Status word at once
 * without AInit. */
QPZ_API(int32_t) ARecTimer(void);
/* Ends the take and writes the final file: shifted by the measured offset
 * when the take was armed with the arrangement ("RecMode"), converted to
 * the arrangement's playback rate; stops the transport. The status word,
 * cleared first (0x10: a write came short or the file was not created; the
 * take is then kept). Without AInit: only the clearing, 0 returned. */
QPZ_API(int32_t) ARecStop(void);
/* which != 0: the input level (largest sample of the last buffer, engine
 * types 3 and 4 only); 0: the single-sample player's level. Either state
 * (the last levels). */
QPZ_API(int32_t) ARecPegel(int32_t which);
/* Returns 1 in either state. */
QPZ_API(int32_t) RGetName(int32_t a, int32_t b);

/* ---- Output device, volume and mixer lines ---------------------------- */

/* These work whether or not the engine is ready. */
/* Probes the output device's best format: 0 44.1 kHz 16-bit stereo (or no
 * device), 1 44.1 kHz 16-bit mono, 2 44.1 kHz 8-bit mono, 3 22.05 kHz 8-bit
 * mono; a following AInit reports 0x20 when it is not 0. Clears the status
 * word. Works without AInit. */
QPZ_API(int32_t) ADevice(int32_t a);
/* Playback volume 0 (silent) ... 32 768 (full), held to that range, through
 * the mixer or else the wave-output volume. Returns 0. */
QPZ_API(int32_t) ALautSet(int32_t volume);
/* The playback volume 0 ... 32 768; 1 when no mixer is open (before AInit
 * too), 32 768 when the mixer has no such control. */
QPZ_API(int32_t) ALautGet(int32_t a);
/* The microphone's recording level 0 ... 32 768; 1 without a mixer. */
QPZ_API(int32_t) AGetInput(void);
/* Sets the microphone's recording level (held to 0 ... 32 768). Returns 0. */
QPZ_API(int32_t) ARecInput(int32_t level);
/* Returns 0; the microphone is the recording source already. */
QPZ_API(int32_t) ASelectMic(void);

/* ---- Time-stretching --------------------------------------------------- */

/* Writes outputName as inputName (16-bit mono WAV) stretched by ratio
 * (> 0.1), or, when ratio <= 0.1, by 16/15 with the segment file
 * segmentName. 0 written; -1 input unusable (also stereo or 8-bit), a ratio
 * that is no number or infinite, or output not created (a full disk too), and
 * then no output is left. Needs no AInit. */
QPZ_API(int32_t) Stretcher(const char* inputName, const char* outputName,
                           float ratio, const char* segmentName);

/* ---- Bitmaps and cursor ------------------------------------------------ *
 * These work whether or not the engine is ready. */

typedef struct BitmapRequest {
  intptr_t dc;      /* out: memory device context, 0 on failure */
  int32_t width;    /* out: written on success only */
  int32_t height;   /* out: positive = bottom-up; written on success only */
  intptr_t pixels;  /* out: pixel memory, 0 on failure */
  intptr_t colours; /* out: colour table (behind a 40-byte header), 0 on failure */
  char name[128];   /* in: file name, at most 127 characters */
} BitmapRequest;
#if defined(__cplusplus) && defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(BitmapRequest) == 148, "the host's 148-byte bitmap request");
#endif

/* Loads a bitmap file (plain, or compressed "SZDD") into a bitmap selected
 * into a memory device context and fills the request. At most 200 bitmaps
 * are loaded at once. Returns 0, success or not. */
QPZ_API(int32_t) ALoad(BitmapRequest* request);
/* Releases the bitmap whose device context ALoad gave; others are ignored.
 * Returns 1. */
QPZ_API(int32_t) AClose(intptr_t dc);
/* Releases every loaded bitmap (AEnd does too). Returns 1. */
QPZ_API(int32_t) ACloseAll(void);
/* Makes the 8 x 8 checkerboard pattern brush; returns it, or 0 when it
 * exists already. */
QPZ_API(intptr_t) Extra(void);
/* Deletes the pattern brush if it exists. Returns 1. */
QPZ_API(int32_t) ExtraAus(void);
/* restore = 0: shows the application-starting cursor, keeping the cursor it
 * replaces; other: goes back to that cursor. Returns 1. */
QPZ_API(int32_t) ASetCur(int32_t restore);

/* ---- String sorting ---------------------------------------------------- *
 * ASortInit; ASortIn per text (at most 6400, texts cut at 127 characters);
 * ASortStart or ASortStart2; ASortInit again; ASortOut per entry gives the
 * entry numbers (0 = first text added) in sorted order. These work whether
 * or not the engine is ready. */

/* Resets the counter (the read cursor after sorting). Returns 0. */
QPZ_API(int32_t) ASortInit(void);
/* Adds an entry; null or empty texts compare as empty. Returns 0. */
QPZ_API(int32_t) ASortIn(const char* text);
/* Sorts without regard to letter case. Returns 0. */
QPZ_API(int32_t) ASortStart(void);
/* Sorts texts with one "*" first, then two, ..., then texts without; within
 * a group as ASortStart. Returns 0. */
QPZ_API(int32_t) ASortStart2(void);
/* The next entry number in order; -1 past the 6400th. */
QPZ_API(int32_t) ASortOut(void);

/* ---- Uninstall entry --------------------------------------------------- *
 * The key "Software\Microsoft\Windows\CurrentVersion\Uninstall\Vuro3" of
 * the local machine (on POSIX the file $QPZ_REGISTRY, by default
 * $XDG_CONFIG_HOME/qpz32d5/registry). Failures are not reported. */

/* Writes "DisplayName" and "UninstallString" (null texts as empty).
 * Returns 1. */
QPZ_API(int32_t) ARegUnIn(const char* command, const char* displayName);
/* Deletes the key alone. Returns 1. */
QPZ_API(int32_t) ARegDelete(void);

#ifdef __cplusplus
}
#endif

#endif /* QPZ32D5_H */
