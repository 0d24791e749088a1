/* libtarvex: reading Tarvex libraries (.RED files) and the installers that
 * carry one, with the loader's own code.
 *
 * Open a library or an installer from a path, from memory or through a read
 * callback; walk its members in order; read a member's bytes into a sink of
 * your own; test a member (decode it, write nothing). Every call returns a
 * tarvex_result; nothing prints, exits or jumps. An archive is used by one
 * thread at a time; different archives may be used on different threads.
 *
 *   tarvex_archive* a;
 *   if (tarvex_open_path("SETUP.EXE", NULL, &a) != TARVEX_OK) ...
 *   tarvex_member m;
 *   while (tarvex_next_member(a, &m) == TARVEX_OK) ...
 *   tarvex_close(a);
 */
#ifndef TARVEX_H
#define TARVEX_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(TARVEX_BUILDING_SHARED)
#define TARVEX_API __attribute__((visibility("default")))
#else
#define TARVEX_API
#endif

typedef enum tarvex_result {
  TARVEX_OK = 0,
  TARVEX_END = 1,            /* tarvex_next_member: no further member */
  TARVEX_NO_LIBRARY = 2,     /* the input holds no library */
  TARVEX_DAMAGED = 3,        /* a record, or a member's data, is damaged */
  TARVEX_READ_FAILED = 4,    /* the input could not be read */
  TARVEX_WRITE_FAILED = 5,   /* the sink refused bytes */
  TARVEX_NO_MEMORY = 6,
  TARVEX_BAD_ARGUMENT = 7,   /* a null pointer, or a member of another archive */
  TARVEX_TOO_LARGE = 8       /* the input is 4 GiB or larger */
} tarvex_result;

/* How a member's data are stored. */
typedef enum tarvex_method {
  TARVEX_STORED = 1,                /* the bytes as they are */
  TARVEX_LH5 = 11,                  /* LH5, in check-summed 4096-byte pieces */
  TARVEX_MARKED_FOR_DELETION = 9,   /* never packed: the loader stops on it */
  TARVEX_UNKNOWN_METHOD = 0         /* any other code (storage_code says which) */
} tarvex_method;

/* What the loader does with a member, by its name and place. */
typedef enum tarvex_role {
  TARVEX_PLAIN = 0,    /* extracted under its own name */
  TARVEX_ENGINE = 1,   /* extracted as VELMOTOR.EXE and started at the end */
  TARVEX_SPLASH = 2,   /* extracted and shown as the splash */
  TARVEX_SKIPPED = 3,  /* passed over: nothing written */
  TARVEX_DATA = 4      /* extracted; the engine then runs with TEMP as its data folder */
} tarvex_role;

typedef struct tarvex_member {
  uint32_t index;           /* place in the library, from 1 */
  uint64_t record_offset;   /* file offset of its record */
  char name[14];            /* as stored: 8.3, in the library's code page, NUL-terminated */
  char name_utf8[40];       /* the same in UTF-8 */
  uint32_t stored_size;
  uint32_t expanded_size;
  uint32_t dos_date_time;   /* MS-DOS form: date in the high 16 bits, time in the low */
  uint16_t storage_code;    /* as stored; method names it */
  tarvex_method method;
  tarvex_role role;
  char written_as[14];      /* the file the loader makes for it in TEMP; "" when it makes none
                               (a member it passes over, or one it stops at before a file) */
  uint64_t reserved[4];
} tarvex_member;

/* Optional settings of an open; NULL for the defaults. */
typedef struct tarvex_options {
  unsigned code_page; /* of the names: 0 for Windows-1252, else e.g. 932, 1251 */
} tarvex_options;

/* Reads up to count bytes at offset into buffer; returns how many it read
 * (0 at the end), or -1 when it cannot read. */
typedef long long (*tarvex_read_fn)(void* context, uint64_t offset, void* buffer, size_t count);
/* Takes count bytes of a member; returns 0, or nonzero to stop the read
 * (which then ends in TARVEX_WRITE_FAILED). */
typedef int (*tarvex_write_fn)(void* context, const void* bytes, size_t count);

typedef struct tarvex_archive tarvex_archive;

/* Each open sets *archive also when it fails (but for TARVEX_BAD_ARGUMENT and
 * a TARVEX_NO_MEMORY that leaves it NULL), so that tarvex_fault_text can say
 * why; tarvex_close it in either case (NULL is allowed). */

TARVEX_API tarvex_result tarvex_open_path(const char* path, const tarvex_options* options,
                               tarvex_archive** archive);
/* The bytes are copied: they need not outlive the call. */
TARVEX_API tarvex_result tarvex_open_memory(const void* bytes, size_t size, const tarvex_options* options,
                                 tarvex_archive** archive);
/* size: the input's size in bytes. The bytes are read during the call. */
TARVEX_API tarvex_result tarvex_open_reader(tarvex_read_fn read, void* context, uint64_t size,
                                 const tarvex_options* options, tarvex_archive** archive);
TARVEX_API void tarvex_close(tarvex_archive* archive);

/* The next member, in order, from the first. A member count that the
 * installer carries is honoured: exactly that many are read. */
TARVEX_API tarvex_result tarvex_next_member(tarvex_archive* archive, tarvex_member* member);
/* Starts the walk again at the first member. */
TARVEX_API void tarvex_rewind(tarvex_archive* archive);

/* A member's bytes into the sink, every piece checked. */
TARVEX_API tarvex_result tarvex_read_member(tarvex_archive* archive, const tarvex_member* member,
                                 tarvex_write_fn write, void* context);
/* The same, writing nothing. */
TARVEX_API tarvex_result tarvex_test_member(tarvex_archive* archive, const tarvex_member* member);

/* The last fault of the archive in words (the member and what is wrong), or
 * "" after a success. Valid until the next call on the archive. */
TARVEX_API const char* tarvex_fault_text(const tarvex_archive* archive);
/* The result's name, e.g. "damaged". */
TARVEX_API const char* tarvex_result_text(tarvex_result result);
/* Where the library starts in the input. */
TARVEX_API uint64_t tarvex_library_offset(const tarvex_archive* archive);

#ifdef __cplusplus
}
#endif

#endif
