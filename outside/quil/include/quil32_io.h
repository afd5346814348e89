#pragma once
// The instrument I/O library's session functions: sessions on GPIB instruments, interfaces and
// commanders through the loaded GPIB driver (kestagpib32), unformatted and formatted I/O, device
// control, error numbers and texts. Functions for hardware this library cannot reach (serial,
// VXI, GPIO, LAN, mapped memory) answer QUIL_ERR_UNSUPPORTED and record it as the error.
//
// Every function but the error-number calls records its result as the calling thread's current
// error (0 on success), which igeterrno answers.
//
// Addresses for iopen, letters in any case: "gpib<N>" (the board's interface session),
// "gpib<N>,<primary>" or "gpib<N>,<primary>,<secondary>" (a device), "gpib<N>,cmdr" (the
// board as a commander). N is 0 to 4 ("gpib" alone is board 0).
#include <stddef.h>
#include <stdint.h>

#include "quil_driver.h"

#ifdef __cplusplus
extern "C" {
#endif

#define QUIL_VERSION 1
#define QUIL_REVISION 0

// Session types (igetsesstype) and the interface type (igetintftype).
#define QUIL_SESS_INTF 1
#define QUIL_SESS_DEV 2
#define QUIL_SESS_CMDR 3
#define QUIL_INTF_GPIB 1
#define QUIL_INTF_NONE 0

// Read reasons (iread, ifread): a bit set, as the driver reports them.
#define QUIL_TERM_MAXCNT 1
#define QUIL_TERM_CHR 2
#define QUIL_TERM_END 4

// Scanning from a session reads one message of at most this many bytes.
#define QUIL_SCAN_MAX 4096

// Buffer selection of isetbuf and iflush.
#define QUIL_BUF_READ 1
#define QUIL_BUF_WRITE 2
#define QUIL_BUF_DISCARD_READ 4
#define QUIL_BUF_DISCARD_WRITE 8

// ihint: how transfers should run.
#define QUIL_HINT_DONTCARE 0
#define QUIL_HINT_USEDMA 1
#define QUIL_HINT_USEPOLL 2
#define QUIL_HINT_USEINTR 3

// A logical unit's description (igetluinfo).
typedef struct QuilLuInfo {
  int32_t logical_unit;   // offset 0
  char symname[32];       // 4: "gpib0"
  char cardname[32];      // 36: the driver's name
  int32_t intftype;       // 68: QUIL_INTF_GPIB
  int32_t location;       // 72: the board number
  int32_t busaddr;        // 76: the board's primary address
  int32_t sessions;       // 80: sessions of this library open on the unit
  char reserved[64];      // 84
  char description[64];   // 148
} QuilLuInfo;

// A VXI resource manager record (ivxirminfo): never filled here, there is no VXI interface.
typedef struct QuilVxiRmInfo {
  uint16_t words[40];
} QuilVxiRmInfo;

// Sessions.
int32_t iopen(const char* address);                                     // 1: the id, 0 on failure
int32_t iclose(int32_t id);                                             // 2
// Formatted I/O. Printing answers 0 or an error code, scanning the number of values assigned
// (an array counts once) or -1 on failure. Conversions: %d %i %u %o %x %X %c %s %e %E %f %g %G %% with flags, width and
// precision ('*' takes an int), the sizes h l ll; "%,<n>..." an array of n values separated by
// commas (h: 16-bit, l: 32-bit integers or doubles, none: 32-bit integers or floats); "%hf" (and
// e, g) prints a float given as its own four bytes in one word of an argument block. Printing
// sends the text with END on its last byte; scanning reads one message (to END or the session's
// termination character) and converts it as sscanf does, arrays from comma-separated values.
int32_t iprintf(int32_t id, const char* format, ...);                  // 3
int32_t isprintf(char* target, const char* format, ...);               // 5
int32_t iscanf(int32_t id, const char* format, ...);                   // 7
int32_t isscanf(const char* source, const char* format, ...);          // 9
// The same four taking their values from a block of 32-bit words laid out one after the other
// as a 32-bit caller pushes them: int and float-sized values one word, doubles and long longs
// two (low word first), and every address two words (low first), this being a 64-bit build.
// These are what ordinals 3, 5, 7 and 9 resolve to (quil_ordinal), since a word block cannot be
// passed through a variadic call on this ABI. isprintf_words writes at most capacity bytes, the
// NUL included, cutting the text short.
int32_t iprintf_words(int32_t id, const char* format, const uint32_t* words, size_t count);
int32_t isprintf_words(char* target, size_t capacity, const char* format, const uint32_t* words,
                       size_t count);
int32_t iscanf_words(int32_t id, const char* format, const uint32_t* words, size_t count);
int32_t isscanf_words(const char* source, const char* format, const uint32_t* words, size_t count);
// Unformatted I/O, unbuffered and through the session's buffers.
int32_t ifwrite(int32_t id, const void* buf, uint32_t count, int32_t end, uint32_t* actual);  // 13
int32_t ifread(int32_t id, void* buf, uint32_t count, int32_t* reason, uint32_t* actual);     // 14
int32_t iflush(int32_t id, int32_t mask);                                                    // 15
int32_t isetbuf(int32_t id, int32_t mask, int32_t size);                                     // 16
int32_t iwrite(int32_t id, const void* buf, uint32_t count, int32_t end, uint32_t* actual);   // 17
int32_t iread(int32_t id, void* buf, uint32_t count, int32_t* reason, uint32_t* actual);      // 18
int32_t itermchr(int32_t id, int32_t tchr);                       // 19: -1 none, else 0 to 255
int32_t igettermchr(int32_t id, int32_t* tchr);                   // 20
int32_t iwaithdlr(int32_t timeout_ms);                            // 28
int32_t ilock(int32_t id);                                        // 29
int32_t iunlock(int32_t id);                                      // 30
int32_t isetlockwait(int32_t id, int32_t wait);                   // 31
int32_t igetlockwait(int32_t id, int32_t* wait);                  // 32
int32_t itimeout(int32_t id, int32_t timeout_ms);                 // 33: 0 waits without limit
int32_t igettimeout(int32_t id, int32_t* timeout_ms);             // 34
int32_t iclear(int32_t id);                                       // 36
int32_t ihint(int32_t id, int32_t hint);                          // 37
int32_t ilocal(int32_t id);                                       // 38
int32_t ireadstb(int32_t id, uint8_t* stb);                       // 39
int32_t iremote(int32_t id);                                      // 40
int32_t isetstb(int32_t id, uint8_t stb);                         // 41
int32_t itrigger(int32_t id);                                     // 42
int32_t ixtrig(int32_t id, uint32_t which);                       // 43
int32_t igetdevaddr(int32_t id, int32_t* primary, int32_t* secondary);  // 45
int32_t igetintftype(int32_t id, int32_t* type);                  // 46
int32_t igetsesstype(int32_t id, int32_t* type);                  // 47
int32_t igetintfsess(int32_t id);                                 // 48: the id, 0 on failure
int32_t igetlu(int32_t id, int32_t* lu);                          // 49
int32_t igetluinfo(int32_t lu, QuilLuInfo* info);                 // 51
int32_t iswap(void* buf, int32_t size, int32_t elemsize);         // 54
int32_t iversion(int32_t* version, int32_t* revision);            // 57
int32_t igpibatnctl(int32_t id, int32_t state);                   // 58
int32_t igpibbusaddr(int32_t id, int32_t address);                // 59
int32_t igpibbusstatus(int32_t id, int32_t request, int32_t* result);  // 60
int32_t igpibllo(int32_t id);                                     // 61
int32_t igpibpassctl(int32_t id, int32_t address);                // 62
int32_t igpibppoll(int32_t id, int32_t* result);                  // 63
int32_t igpibppollconfig(int32_t id, int32_t cval);               // 64
int32_t igpibppollresp(int32_t id, int32_t sval);                 // 65
int32_t igpibrenctl(int32_t id, int32_t ren);                     // 66
int32_t igpibsendcmd(int32_t id, const char* buf, int32_t length);  // 67
int32_t iserialbreak(int32_t id);                                 // 68
int32_t iserialctrl(int32_t id, int32_t request, uint32_t setting);   // 69
int32_t iserialmclctrl(int32_t id, int32_t sline, int32_t state); // 70
int32_t iserialmclstat(int32_t id, int32_t sline, int32_t* state);    // 71
int32_t iserialstat(int32_t id, int32_t request, uint32_t* result);   // 72
int32_t ivxibusstatus(int32_t id, int32_t request, uint32_t* result); // 73
int32_t ivxitrigon(int32_t id, uint32_t which);                   // 74
int32_t ivxitrigoff(int32_t id, uint32_t which);                  // 75
int32_t ivxitrigroute(int32_t id, uint32_t in, uint32_t out);     // 76
int32_t ivxigettrigroute(int32_t id, uint32_t in, uint32_t* out); // 77
int32_t ivxirminfo(int32_t id, int32_t laddr, QuilVxiRmInfo* info);   // 78
int32_t ivxiservants(int32_t id, int32_t maximum, int32_t* list);     // 79
int32_t ivxiwaitnormop(int32_t id);                               // 80
int32_t ivxiws(int32_t id, int32_t cmd, uint32_t* response, uint32_t* rpe);  // 81
void* imap(int32_t id, int32_t space, int32_t page, int32_t count, void* suggested);  // 82
int32_t iunmap(int32_t id, void* address, int32_t space, int32_t page, int32_t count);  // 83
int32_t imapinfo(int32_t id, int32_t space, int32_t* windows, int32_t* size);          // 84
int32_t ibblockcopy(int32_t id, void* src, void* dest, uint32_t count);                // 85
int32_t iwblockcopy(int32_t id, void* src, void* dest, uint32_t count, int32_t swap);  // 86
int32_t ilblockcopy(int32_t id, void* src, void* dest, uint32_t count, int32_t swap);  // 87
int32_t ibpushfifo(int32_t id, void* src, void* fifo, uint32_t count);                 // 88
int32_t iwpushfifo(int32_t id, void* src, void* fifo, uint32_t count, int32_t swap);   // 89
int32_t ilpushfifo(int32_t id, void* src, void* fifo, uint32_t count, int32_t swap);   // 90
int32_t ibpopfifo(int32_t id, void* fifo, void* dest, uint32_t count);                 // 91
int32_t iwpopfifo(int32_t id, void* fifo, void* dest, uint32_t count, int32_t swap);   // 92
int32_t ilpopfifo(int32_t id, void* fifo, void* dest, uint32_t count, int32_t swap);   // 93
// Errors: the current error, its text (null for a number without one), raising one on a session
// (0 for none; the flag is kept for error handlers, of which this library has none), and the
// one error-number base that bindings add to the numbers they report.
int32_t igeterrno(void);                                          // 98
const char* igeterrstr(int32_t code);                             // 99
int32_t icauseerr(int32_t id, int32_t code, int32_t flag);        // 100
int32_t igpiostat(int32_t id, int32_t request, uint32_t* result); // 101
int32_t igpioctrl(int32_t id, int32_t request, uint32_t setting); // 102
int32_t igpiosetwidth(int32_t id, int32_t width);                 // 103
int32_t igpiogetwidth(int32_t id, int32_t* width);                // 104
// Hands a command code and its data to the driver's command operation as they are.
int32_t icmd(int32_t id, uint32_t command, int32_t count, int32_t unused, void* data);  // 105
int32_t isetubuf(int32_t id, int32_t mask, int32_t size, char* buf);                   // 109
int32_t igetgatewaytype(int32_t id, int32_t* type);                                    // 110
// Closes every session and unloads the driver.
int32_t _quilcleanup(void);                                       // 111
int32_t igpibgett1delay(int32_t id, int32_t* delay_ns);           // 119
int32_t igpibsett1delay(int32_t id, int32_t delay_ns);            // 120
int32_t idrvrversion(int32_t id, int32_t* version, int32_t* revision);  // 121
int32_t ilantimeout(int32_t id, int32_t timeout_ms);              // 122
int32_t ilangettimeout(int32_t id, int32_t* timeout_ms);          // 123
int32_t igpibpulseifc(int32_t id);                                // 125
int32_t igeterrbase(int32_t* base);                               // 126
int32_t iseterrbase(int32_t base);                                // 127
// Mapped memory: nothing can be mapped, so every address is refused without being touched; the
// peeks answer 0.
void ibpoke(void* address, uint8_t value);                        // 128
void iwpoke(void* address, uint16_t value);                       // 129
void ilpoke(void* address, uint32_t value);                       // 130
uint8_t ibpeek(void* address);                                    // 131
uint16_t iwpeek(void* address);                                   // 132
uint32_t ilpeek(void* address);                                   // 133
uint32_t imapx(int32_t id, int32_t space, int32_t page, int32_t count);   // 136: 0 on failure
int32_t iunmapx(int32_t id, uint32_t handle, int32_t space, int32_t page, int32_t count);  // 137
int32_t ipeekx8(int32_t id, uint32_t handle, uint32_t offset, uint8_t* value);    // 139
int32_t ipeekx16(int32_t id, uint32_t handle, uint32_t offset, uint16_t* value);  // 140
int32_t ipeekx32(int32_t id, uint32_t handle, uint32_t offset, uint32_t* value);  // 141
int32_t ipokex8(int32_t id, uint32_t handle, uint32_t offset, uint8_t value);     // 142
int32_t ipokex16(int32_t id, uint32_t handle, uint32_t offset, uint16_t value);   // 143
int32_t ipokex32(int32_t id, uint32_t handle, uint32_t offset, uint32_t value);   // 144
// Moves count elements of width 8, 16 or 32 bits. A handle of 0 makes its offset a local address
// (a handle from imapx would make it an offset in mapped space, which nothing here can give);
// increments count elements between moves, and swap reverses each element's bytes.
int32_t iblockmovex(int32_t id, uint32_t src_handle, uintptr_t src_offset, int32_t src_width,
                    int32_t src_increment, uint32_t dest_handle, uintptr_t dest_offset,
                    int32_t dest_width, int32_t dest_increment, uint32_t count, int32_t swap);  // 145

// The library's functions by export ordinal: the function's address and name, or null for an
// ordinal the library does not export.
typedef struct QuilOrdinal {
  int ordinal;
  const char* name;
  void* function;
} QuilOrdinal;
const QuilOrdinal* quil_ordinal(int ordinal);

#ifdef __cplusplus
}
#endif
