// osprey: the kit's audio/video library.
//
// Files are media files opened with FFmpeg. Players are kestrel drawable objects (KOBJECT):
// a player with a video track shows its current frame on its destination surface; a player
// given a file's sound plays it on the system audio (SDL2_mixer, sixteen mixing channels).
// Result codes and handle rules are those of kestrel.h, plus the codes below.
//
// Timing: a player takes its time from the timer it is connected to (avConnectTimer), else
// from the system default timer (avSetSysDefaultTimer), else from a private clock started by
// avPlay. avPlay notes the timer's time; the current frame is
//   (timer time - time at avPlay) / frame period + start frame,
// wrapping around the frame count when looping, else held at the last frame (the player then
// stops playing).
#pragma once

#include <stdint.h>

#include "../kestrel/kestrel.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t OFILE;
typedef uint32_t OTRACK;

// Result codes of osprey (with those of kestrel.h).
#define OSP_ERR_NO_DEVICE (-2)          // no audio device or driver
#define OSP_ERR_NOTHING_TO_PLAY (-215)  // avGetStatus, avPlay: no video track and no sound
#define OSP_ERR_NO_STREAM (-216)        // the file has no stream of the asked kind and index
#define OSP_ERR_NOT_LOADED (-217)       // the file handle has not been loaded
#define OSP_ERR_AUDIO_CLOSED (-220)     // sound needs the system audio, which is not open
#define OSP_ERR_NO_CHANNEL (-221)       // all sixteen mixing channels are busy
#define OSP_ERR_DEVICE_BUSY (-226)      // the audio device exists but cannot be opened (held)

// avGetStatus items.
#define OSP_STATUS_PLAYING 0      // 1 while playing (video running or sound audible), else 0
#define OSP_STATUS_FRAME 1        // current frame number of the video track (0 without one)
#define OSP_STATUS_FRAME_COUNT 2  // number of frames of the video track (0 without one)

// vidGetInfo items.
#define OSP_INFO_FRAME_PERIOD 1  // milliseconds per frame (at least 1)
#define OSP_INFO_WIDTH 2         // pixels
#define OSP_INFO_HEIGHT 3        // pixels
#define OSP_INFO_FRAME_COUNT 4   // frames

// vidGetPalette writes a Windows logical palette: 16-bit version OSP_PALETTE_VERSION, 16-bit
// entry count, then count entries of 4 bytes (red, green, blue, flags 0), little-endian. The
// buffer must hold OSP_PALETTE_BYTES bytes.
#define OSP_PALETTE_VERSION 0x300
#define OSP_PALETTE_BYTES 1032

// Largest video frame side, and largest total of decoded frames kept per file (bytes).
#define OSP_MAX_SIDE 4096
#define OSP_MAX_VIDEO_BYTES (512u * 1024u * 1024u)

// --- Files ---

// Creates an empty file handle.
KRESULT hfilCreate(OFILE* file);
// Opens and reads the media file at `path` (a Windows-style relative path is accepted): its
// first video stream is decoded whole into memory, its first audio stream is noted for
// avSetData. KIT_ERR_FILE_OPEN, KIT_ERR_FILE_FORMAT (no decodable stream at all),
// KIT_ERR_TOO_LARGE (beyond OSP_MAX_SIDE or OSP_MAX_VIDEO_BYTES). Loading a loaded file
// replaces its content for later tracks and sounds.
KRESULT hfilLoad(OFILE file, const char* path);
// Deletes the file handle; players and tracks made from it keep their content.
KRESULT hfilDelete(OFILE file);

// --- Players ---

// Creates a stopped player with nothing to play.
KRESULT avCreate(KOBJECT* player);
// Gives the player the file's first video stream (`index` 0; other indexes give
// OSP_ERR_NO_STREAM); the player then shows its current frame when drawn. KIT_ERR_BAD_STATE when
// the player already has a track, OSP_ERR_NOT_LOADED, OSP_ERR_NO_STREAM.
KRESULT avAddVideoTrack(KOBJECT player, OFILE file, int32_t index, OTRACK* track);
// Gives the player the file's first audio stream (`index` 0; other indexes give
// OSP_ERR_NO_STREAM) as its sound, replacing any earlier one (a playing sound stops); `flags`
// must be 0. The sound is decoded by SDL2_mixer when first played.
KRESULT avSetData(KOBJECT player, OFILE file, int32_t index, int32_t flags);
// Connects the player to a kestrel timer for its video timing.
KRESULT avConnectTimer(KOBJECT player, KTIMER timer);
// Starts the player from frame `startFrame` (0 = the first; video only), looping when `loop`
// is nonzero (video and sound); `flags` must be 0. Playing a playing player restarts it.
// OSP_ERR_NOTHING_TO_PLAY, OSP_ERR_AUDIO_CLOSED, OSP_ERR_NO_CHANNEL, KIT_ERR_FILE_FORMAT when
// the mixer cannot decode the sound.
KRESULT avPlay(KOBJECT player, int32_t loop, int32_t startFrame, int32_t flags);
// Reads a status item (OSP_STATUS_*). OSP_ERR_NOTHING_TO_PLAY while the player has neither a
// video track nor a sound.
KRESULT avGetStatus(KOBJECT player, int32_t item, int32_t* value);
// Stops and deletes the player and its video track.
KRESULT avDelete(KOBJECT player);

// --- Video tracks ---

// Reads an information item (OSP_INFO_*) of the track.
KRESULT vidGetInfo(OTRACK track, int32_t item, int32_t* value);
// Writes the track's palette (from its first frame; a 3-3-2 color cube for true-color video)
// as a logical palette into `buffer` of OSP_PALETTE_BYTES bytes.
KRESULT vidGetPalette(OTRACK track, void* buffer);

// --- System audio ---

// Opens the audio device: `rate` Hz (8000..48000), `bits` 8 or 16 per sample, `channels`
// 1 or 2, with sixteen mixing channels; `window` is the owning window (null or a live
// window). Reopens with the new format when already open. OSP_ERR_NO_DEVICE when there is no
// audio driver, OSP_ERR_DEVICE_BUSY when the device cannot be opened.
KRESULT avSetSysAudioFormat(int32_t rate, int32_t bits, int32_t channels, HWND window);
// Makes `timer` the clock of players without a timer of their own.
KRESULT avSetSysDefaultTimer(KTIMER timer);
// Gives up the audio device (sounds stop); the format is kept for avReconnectSysAudio.
// KIT_ERR_BAD_STATE when the system audio is not connected.
KRESULT avDisconnectSysAudio(void);
// Takes the audio device back with the kept format (KIT_OK when already connected).
// OSP_ERR_DEVICE_BUSY when another program holds it, OSP_ERR_NO_DEVICE when there is no
// device, KIT_ERR_BAD_STATE when no format was ever set.
KRESULT avReconnectSysAudio(void);
// Closes the system audio and forgets its format and default timer; `flags` must be 0.
KRESULT avDestroySys(int32_t flags);

#ifdef __cplusplus
}
#endif
