#pragma once
// vbquil32: the instrument I/O library's functions for callers that keep Basic data: strings as
// BSTRs, arrays as SAFEARRAYs, Variants as VARIANTs, 16-bit Integers.
//
// Argument kinds, as a Basic declare passes them:
//   VbInt     an Integer by value: only the low 16 bits count; the library gets them
//             sign-extended.
//   int16_t*  (&I, &B) the caller's Integer: written back after the call, also when it failed.
//   int32_t   a Long by value; int32_t* the address of the caller's Long.
//   VbText    a text passed on as the Basic run time's ANSI copy of a string parameter: a
//             counted ANSI string as SysAllocStringByteLen makes it (NUL after its bytes).
// Every export answers the library's result, which the caller reads as an Integer.
#include <stdint.h>

#define VB_EXPORT __attribute__((visibility("default")))

#include "bstr.h"
#include "safearray.h"
#include "variant.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t VbInt;
typedef char* VbText;

// Logical-unit record the caller passes to vb_igetluinfo (the library's own layout).
typedef struct VbLuInfo {
  int32_t logical_unit;  // 0
  char symname[32];      // 4
  char cardname[32];     // 36
  int32_t values[4];     // 68, 72, 76, 80
  char unused[64];       // 84
  char description[64];  // 148
} VbLuInfo;

// VXI resource-manager record of vb_ivxirminfo, in the caller's layout.
typedef struct VbVxiRmInfo {
  uint16_t laddr;          // 0
  char name[16];           // 2
  char manufacturer[16];   // 18
  char model[16];          // 34
  uint16_t pad;            // 50
  uint32_t words1[3];      // 52, 56, 60
  uint16_t words2[3];      // 64, 66, 68
  uint16_t pad2;           // 70
  uint32_t words3[6];      // 72 .. 92
  uint16_t words4[2];      // 96, 98
} VbVxiRmInfo;

// Session and version.
VB_EXPORT int32_t vb_iversion(int16_t* version, int16_t* revision);
VB_EXPORT int32_t vb_idrvrversion(VbInt id, int16_t* version, int16_t* revision);
VB_EXPORT int32_t vb_iopen(const VbText address);
VB_EXPORT int32_t vb_iclose(VbInt id);
VB_EXPORT int32_t vb_igetintfsess(VbInt id);

// Unformatted I/O. mode 1: unbuffered, mode 2: through the session's buffers.
VB_EXPORT int32_t vb_iread(VbInt mode, VbInt id, VARIANT* buffer, int32_t count, int16_t* reason, int32_t* actual);
VB_EXPORT int32_t vb_iwrite(VbInt mode, VbInt id, VARIANT buffer, int32_t count, VbInt end, int32_t* actual);

// Termination character and errors.
VB_EXPORT int32_t vb_itermchr(VbInt id, VbInt tchr);
VB_EXPORT int32_t vb_igettermchr(VbInt id, int16_t* tchr);
VB_EXPORT int32_t vb_igeterrno(void);
VB_EXPORT int32_t vb_iseterrno(VbInt id, VbInt error);
VB_EXPORT int32_t vb_igeterrstr(VbInt error, VbText buffer);
VB_EXPORT int32_t vb_icauseerr(VbInt id, VbInt error, VbInt flag);
VB_EXPORT int32_t vbsetquilerrbase(int32_t unused1, int32_t base, int32_t unused2);

// Formatted I/O. vb_iprint mode 1 prints into target, mode 2 to the session; vb_iscan mode 3
// scans source, mode 4 the session.
VB_EXPORT int32_t vb_ivprintf(VbInt id, const VbText format, VARIANT value, int32_t length);
VB_EXPORT int32_t vb_iprint(VbInt mode, VbInt id, VbText target, const VbText format, SAFEARRAY** values);
VB_EXPORT int32_t vb_iscan(VbInt mode, VbInt id, const VbText source, const VbText format, VARIANT* v1,
                 VARIANT* v2, VARIANT* v3, VARIANT* v4, VARIANT* v5, VARIANT* v6, VARIANT* v7,
                 VARIANT* v8, VARIANT* v9, VARIANT* v10);
VB_EXPORT int32_t vb_ivscanf(VbInt id, const VbText format, VARIANT* destination, int32_t length);

// Buffers and device control.
VB_EXPORT int32_t vb_iflush(VbInt id, VbInt mask);
VB_EXPORT int32_t vb_isetbuf(VbInt id, VbInt mask, VbInt size);
VB_EXPORT int32_t vb_isetubuf(VbInt id, VbInt mask, VbInt size, char* buf);
VB_EXPORT int32_t vb_iclear(VbInt id);
VB_EXPORT int32_t vb_ilocal(VbInt id);
VB_EXPORT int32_t vb_iremote(VbInt id);
VB_EXPORT int32_t vb_ireadstb(VbInt id, int16_t* stb);
VB_EXPORT int32_t vb_itrigger(VbInt id);
VB_EXPORT int32_t vb_ixtrig(VbInt id, int32_t which);
VB_EXPORT int32_t vb_ihint(VbInt id, VbInt hint);
VB_EXPORT int32_t vb_isetstb(VbInt id, int32_t stb);
VB_EXPORT int32_t vb_iwaithdlr(int32_t timeout_ms);

// Locking and time-outs.
VB_EXPORT int32_t vb_ilock(VbInt id);
VB_EXPORT int32_t vb_iunlock(VbInt id);
VB_EXPORT int32_t vb_isetlockwait(VbInt id, VbInt wait);
VB_EXPORT int32_t vb_igetlockwait(VbInt id, int16_t* wait);
VB_EXPORT int32_t vb_itimeout(VbInt id, int32_t timeout_ms);
VB_EXPORT int32_t vb_igettimeout(VbInt id, int32_t* timeout_ms);

// Session information.
VB_EXPORT int32_t vb_igetaddr(int32_t id, int32_t address);
VB_EXPORT int32_t vb_igetintftype(VbInt id, int16_t* type);
VB_EXPORT int32_t vb_igetsesstype(VbInt id, int16_t* type);
VB_EXPORT int32_t vb_igetdevaddr(VbInt id, int16_t* primary, int16_t* secondary);
VB_EXPORT int32_t vb_igetlu(VbInt id, int16_t* lu);
VB_EXPORT int32_t vb_iswap(VARIANT* data, int32_t size, VbInt elemsize);
VB_EXPORT int32_t vb_igetlulist(int32_t* list);
VB_EXPORT int32_t vb_igetluinfo(VbInt lu, VbLuInfo* record);
VB_EXPORT int32_t vb_igetgatewaytype(VbInt id, int16_t* type);

// Serial.
VB_EXPORT int32_t vb_iserialmclctrl(VbInt id, VbInt sline, VbInt state);
VB_EXPORT int32_t vb_iserialmclstat(VbInt id, VbInt sline, int16_t* state);
VB_EXPORT int32_t vb_iserialctrl(VbInt id, VbInt request, int32_t setting);
VB_EXPORT int32_t vb_iserialstat(VbInt id, VbInt request, int32_t* result);
VB_EXPORT int32_t vb_iserialbreak(VbInt id);

// VXI.
VB_EXPORT int32_t vb_ivxibusstatus(VbInt id, VbInt request, int32_t* result);
VB_EXPORT int32_t vb_ivxiwaitnormop(VbInt id);
VB_EXPORT int32_t vb_ivxitrigon(VbInt id, int32_t which);
VB_EXPORT int32_t vb_ivxitrigoff(VbInt id, int32_t which);
VB_EXPORT int32_t vb_ivxitrigroute(VbInt id, int32_t in, int32_t out);
VB_EXPORT int32_t vb_ivxigettrigroute(VbInt id, int32_t in, int32_t* out);
VB_EXPORT int32_t vb_ivxiws(VbInt id, int32_t cmd, int32_t* response, int32_t* rpe);
VB_EXPORT int32_t vb_ivxiservants(VbInt id, VbInt maximum, SAFEARRAY** list);
VB_EXPORT int32_t vb_ivxirminfo(VbInt id, VbInt laddr, VbVxiRmInfo* record);

// Peek and poke.
VB_EXPORT int32_t vb_ibpoke(void* address, int32_t value);
VB_EXPORT int32_t vb_iwpoke(void* address, int32_t value);
VB_EXPORT int32_t vb_ilpoke(void* address, int32_t value);
VB_EXPORT int32_t vb_ibpeek(void* address);
VB_EXPORT int32_t vb_iwpeek(void* address);
VB_EXPORT int32_t vb_ilpeek(void* address);

// GPIB.
VB_EXPORT int32_t vb_igpibbusstatus(VbInt id, VbInt request, int16_t* result);
VB_EXPORT int32_t vb_igpibppoll(VbInt id, int16_t* result);
VB_EXPORT int32_t vb_igpibppollconfig(VbInt id, VbInt cval);
VB_EXPORT int32_t vb_igpibppollresp(VbInt id, VbInt sval);
VB_EXPORT int32_t vb_igpibpassctl(VbInt id, VbInt address);
VB_EXPORT int32_t vb_igpibrenctl(VbInt id, VbInt ren);
VB_EXPORT int32_t vb_igpibatnctl(VbInt id, VbInt state);
VB_EXPORT int32_t vb_igpibsendcmd(VbInt id, const char* buf, VbInt length);
VB_EXPORT int32_t vb_igpibllo(VbInt id);
VB_EXPORT int32_t vb_igpibbusaddr(VbInt id, VbInt address);
VB_EXPORT int32_t vb_igpibgett1delay(VbInt id, int16_t* delay);
VB_EXPORT int32_t vb_igpibsett1delay(VbInt id, VbInt delay);
VB_EXPORT int32_t vb_igpibpulseifc(VbInt id);

// GPIO and LAN.
VB_EXPORT int32_t vb_igpioctrl(VbInt id, VbInt request, int32_t setting);
VB_EXPORT int32_t vb_igpiostat(VbInt id, VbInt request, int32_t* result);
VB_EXPORT int32_t vb_igpiosetwidth(VbInt id, VbInt width);
VB_EXPORT int32_t vb_igpiogetwidth(VbInt id, int16_t* width);
VB_EXPORT int32_t vb_ilantimeout(VbInt id, int32_t timeout_ms);
VB_EXPORT int32_t vb_ilangettimeout(VbInt id, int32_t* timeout_ms);

// Memory mapping and extended access.
VB_EXPORT int32_t vb_imap(VbInt id, VbInt space, VbInt page, VbInt count, void* suggested);
VB_EXPORT int32_t vb_iunmap(VbInt id, void* address, VbInt space, VbInt page, VbInt count);
VB_EXPORT int32_t vb_imapx(VbInt id, VbInt space, VbInt page, VbInt count);
VB_EXPORT int32_t vb_iunmapx(VbInt id, int32_t handle, VbInt space, VbInt page, VbInt count);
VB_EXPORT int32_t vb_imapinfo(VbInt id, VbInt space, int16_t* windows, int16_t* size);
VB_EXPORT int32_t vb_ipeekx8(VbInt id, int32_t handle, int32_t offset, uint8_t* value);
VB_EXPORT int32_t vb_ipeekx16(VbInt id, int32_t handle, int32_t offset, uint16_t* value);
VB_EXPORT int32_t vb_ipeekx32(VbInt id, int32_t handle, int32_t offset, uint32_t* value);
VB_EXPORT int32_t vb_ipokex8(VbInt id, int32_t handle, int32_t offset, int32_t value);
VB_EXPORT int32_t vb_ipokex16(VbInt id, int32_t handle, int32_t offset, int32_t value);
VB_EXPORT int32_t vb_ipokex32(VbInt id, int32_t handle, int32_t offset, int32_t value);
VB_EXPORT int32_t vb_iblockmovex(VbInt id, int32_t src_handle, VARIANT* src_offset, VbInt src_width,
                       VbInt src_increment, int32_t dest_handle, VARIANT* dest_offset,
                       VbInt dest_width, VbInt dest_increment, int32_t count, VbInt swap);

// Block copy and FIFO.
VB_EXPORT int32_t vb_ibblockcopy(VbInt id, void* src, void* dest, int32_t count);
VB_EXPORT int32_t vb_iwblockcopy(VbInt id, void* src, void* dest, int32_t count, VbInt swap);
VB_EXPORT int32_t vb_ilblockcopy(VbInt id, void* src, void* dest, int32_t count, VbInt swap);
VB_EXPORT int32_t vb_ibpushfifo(VbInt id, void* src, void* fifo, int32_t count);
VB_EXPORT int32_t vb_iwpushfifo(VbInt id, void* src, void* fifo, int32_t count, VbInt swap);
VB_EXPORT int32_t vb_ilpushfifo(VbInt id, void* src, void* fifo, int32_t count, VbInt swap);
VB_EXPORT int32_t vb_ibpopfifo(VbInt id, void* fifo, void* dest, int32_t count);
VB_EXPORT int32_t vb_iwpopfifo(VbInt id, void* fifo, void* dest, int32_t count, VbInt swap);
VB_EXPORT int32_t vb_ilpopfifo(VbInt id, void* fifo, void* dest, int32_t count, VbInt swap);

// Command and library housekeeping.
VB_EXPORT int32_t vb_icmd(VbInt id, int32_t command, VbInt count, VbInt unused, void* data);
VB_EXPORT int32_t vb__quilcleanup(void);
VB_EXPORT int32_t vb__setquilyield(int32_t yield);

#ifdef __cplusplus
}
#endif
