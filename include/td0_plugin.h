/*
 * The Teledisk (*.TD0) plug-in, as a host sees it.
 *
 * The host loads the library and calls these five functions. Any number of
 * threads may call them at once: every load has working state of its own,
 * and the one pending message of the module is read and written atomically,
 * so a host calling from several threads gets one whole message of some
 * failed load, never a torn one. Disk contents travel as a blob attached to the
 * host's machine state record (SpectrumState): a run of tagged chunks, each a
 * 4-letter tag, a 32-bit little-endian size and a body. A load attaches one
 * "DISK" chunk (sector records) or, for a preview, one "PRVW" chunk (a BMP
 * file image); the host gives every attached blob back through ReleaseData.
 *
 * SpectrumState layout. The plug-in touches two adjacent fields and nothing
 * else; both are unaligned little-endian values.
 *
 *   32-bit build (the Windows DLL):
 *     163909  4  AttachedData      address of the attached blob, or null
 *     163913  4  AttachedDataSize  length of that blob in bytes
 *     the record is at least 163917 bytes long
 *
 *   64-bit native build (the .so): a pointer does not fit 32 bits, so
 *     163909  8  AttachedData
 *     163917  4  AttachedDataSize
 *     the record is at least 163921 bytes long
 *
 * The macros below give the offsets of the build they are compiled for.
 *
 * Calling convention: on 32-bit Windows __stdcall (arguments pushed last to
 * first in 32-bit slots, the callee removes them), exported under the plain
 * names at ordinals 1 GetErrorText, 2 ReleaseData, 3 SaveSpectrum,
 * 4 LoadSpectrum, 5 RegisterLoadSpectrum. Elsewhere the C default.
 * Booleans returned are one byte, 0 or 1. Texts are zero-terminated ANSI.
 */
#ifndef TD0_PLUGIN_H
#define TD0_PLUGIN_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#define TD0_CALL __stdcall
#else
#define TD0_CALL
#endif

#if defined(TD0_BUILDING_PLUGIN) && !defined(_WIN32)
#define TD0_EXPORT __attribute__((visibility("default")))
#else
/* The DLL's exports and ordinals are pinned by its module-definition file. */
#define TD0_EXPORT
#endif

typedef unsigned char td0_bool;

#define TD0_ATTACHED_DATA_OFFSET 163909u
#define TD0_ATTACHED_DATA_SIZE_OFFSET (TD0_ATTACHED_DATA_OFFSET + sizeof(void*))
#define TD0_SPECTRUM_STATE_MIN_SIZE (TD0_ATTACHED_DATA_SIZE_OFFSET + 4u)

/* Room the host provides for each output text, terminating zero included. */
#define TD0_MASK_TEXT_SIZE 6
#define TD0_DESCRIPTION_TEXT_SIZE 45
#define TD0_ERROR_TEXT_SIZE 38

/* Fills the two masks ("*.TD0"), the description and the kind byte (2). */
TD0_EXPORT void TD0_CALL RegisterLoadSpectrum(char* mask_text, char* second_mask_text,
                                              char* description_text, unsigned char* kind_byte);

/*
 * Reads the image_size bytes at image_data (only read, never kept) and on
 * success attaches a "DISK" blob to machine_state and returns 1. On failure
 * returns 0, leaves machine_state as it was and keeps a message for
 * GetErrorText. A non-zero low byte of preview_only attaches the preview
 * picture instead, without looking at the image, and returns 1. spare is
 * never read. A null image_data is read as an empty image.
 */
TD0_EXPORT td0_bool TD0_CALL LoadSpectrum(const void* image_data, uint32_t image_size, uint32_t spare,
                                          void* machine_state, uint32_t preview_only);

/*
 * Writes the first "DISK" chunk of the blob attached to machine_state as a
 * plain Teledisk image to file_name: to a new file beside it, flushed and
 * then renamed over it (for a symbolic link, over the file it names), so the
 * file is replaced whole or not at all; a replaced file keeps its
 * permissions. Returns 1 only when the image is complete in its place.
 * Returns 0, leaving any file of that name exactly as it was and creating
 * none, when nothing is attached, the blob has no "DISK" chunk or records
 * the format cannot carry, the name cannot be written, another writer holds
 * the file locked, or writing fails (a full disk, say). Never touches the
 * pending message.
 */
TD0_EXPORT td0_bool TD0_CALL SaveSpectrum(const char* file_name, void* machine_state);

/* Frees a blob this library attached; null does nothing. */
TD0_EXPORT void TD0_CALL ReleaseData(void* block);

/* Copies the message of the last failed load, or the empty text, into buffer. */
TD0_EXPORT void TD0_CALL GetErrorText(char* buffer);

#ifdef __cplusplus
}
#endif

#endif /* TD0_PLUGIN_H */
