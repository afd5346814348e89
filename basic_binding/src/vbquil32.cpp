// The exports that widen and narrow their arguments around one library call, and the error
// numbers, which the binding moves by the library's error-number base.
#include <algorithm>
#include <cstring>

#include "export_table.h"
#include "vb_support.h"
#include "vbquil32.h"

using vbquil::ByteTemp;
using vbquil::IntTemp;
using vbquil::Widen;

namespace {

// Asks the library for its current error-number base on each call and keeps no copy here, so every
// conversion uses the base in force at that moment. The base is added to a number going out to the
// caller (vb_igeterrno) and taken off one coming in (vb_iseterrno, vb_igeterrstr, vb_icauseerr);
// the two directions must stay opposite or a number would not survive a round trip.
int32_t ErrorBase() {
  // Starting from 0 means that, if the call writes nothing, the conversions leave error numbers
  // unchanged.
  int32_t base = 0;
  VB_CALL(igeterrbase, "vb_igeterrno", 1)(&base);
  return base;
}

// A text field of the library's record into the caller's, NUL-terminated within the field.
void CopyText(char* to, const char* from, size_t size) {
  // The destination's size bounds the read as well as the copy, so a source field without a NUL is
  // not read past size - 1 bytes. For a field of 8, at most 7 characters are copied and the NUL
  // lands at index 7 at the latest. The size must be at least 1, because size - 1 would wrap
  // around for 0.
  const size_t n = strnlen(from, size - 1);
  std::memcpy(to, from, n);
  to[n] = '\0';
}

}  // namespace

extern "C" {

// The library gets the temporaries' pointers, not the caller's, because the caller's variables are
// only 16 bits wide. The temporaries are destroyed after the return value has been computed, so
// they outlive the library call. The exports below with int16_t outputs follow the same pattern.
int32_t vb_iversion(int16_t* version, int16_t* revision) {
  IntTemp v(version), r(revision);
  return VB_CALL(iversion, "vb_iversion", 0)(v.get(), r.get());
}

// An Integer argument may arrive with garbage above its low 16 bits, so it goes through Widen
// before the library sees it: session 1 passed as 0xA5A50001 must reach the library as 1. Handing
// over the raw argument would name another session.
int32_t vb_idrvrversion(VbInt id, int16_t* version, int16_t* revision) {
  IntTemp v(version), r(revision);
  return VB_CALL(idrvrversion, "vb_idrvrversion", 0)(Widen(id), v.get(), r.get());
}

int32_t vb_iopen(const VbText address) { return VB_CALL(iopen, "vb_iopen", 0)(address); }
int32_t vb_iclose(VbInt id) { return VB_CALL(iclose, "vb_iclose", 0)(Widen(id)); }
int32_t vb_igetintfsess(VbInt id) { return VB_CALL(igetintfsess, "vb_igetintfsess", 0)(Widen(id)); }

int32_t vb_itermchr(VbInt id, VbInt tchr) { return VB_CALL(itermchr, "vb_itermchr", 0)(Widen(id), Widen(tchr)); }

int32_t vb_igettermchr(VbInt id, int16_t* tchr) {
  IntTemp t(tchr);
  return VB_CALL(igettermchr, "vb_igettermchr", 0)(Widen(id), t.get());
}

// Reads the error first and asks for the base only when there is something to move. With a base of
// 100, library error 5 is reported as 105, while 0 stays 0 and so still means no error.
int32_t vb_igeterrno(void) {
  const int32_t e = VB_CALL(igeterrno, "vb_igeterrno", 0)();
  // The test looks at the low 16 bits only, so a value such as 0x10000 is also returned as it is,
  // without the base.
  if ((e & 0xFFFF) == 0) return e;
  return e + ErrorBase();
}

// Takes the number as the caller knows it, base included, and raises the library's own number:
// with a base of 100, 105 is raised as 5. Error 0 returns before any library call, so it does not
// clear an error already recorded. The result of the raise is dropped and the caller gets 0.
int32_t vb_iseterrno(VbInt id, VbInt error) {
  const int32_t e = Widen(error);
  if (e == 0) return 0;
  const int32_t base = ErrorBase();
  VB_CALL(icauseerr, "vb_iseterrno", 1)(Widen(id), e - base, 0);
  return 0;
}

// Looks up the text for a number that includes the base and copies it into the caller's string,
// cut to fit. The return value is 0 even when the library has no text or buffer is null.
int32_t vb_igeterrstr(VbInt error, VbText buffer) {
  const int32_t e = Widen(error);
  // Zero is kept out of the subtraction; with a base of 100 it would otherwise be looked up as
  // -100 instead of as no error.
  const int32_t code = e ? e - ErrorBase() : 0;
  const char* text = VB_CALL(igeterrstr, "vb_igeterrstr", 1)(code);
  // A missing text becomes an empty string, since strlen below must not be given a null pointer.
  if (!text) text = "";
  // The caller's string is as long as it was made; the text never runs past it.
  if (buffer) {
    // With a capacity of 10 and a text of 15 characters, 10 are copied and the NUL goes to
    // buffer[10], so the string needs one byte beyond its capacity. A shorter text ends at its NUL
    // and the bytes after that keep their old contents.
    const size_t n = std::min(std::strlen(text), vbquil::TextCapacity(buffer));
    std::memcpy(buffer, text, n);
    buffer[n] = '\0';
  }
  return 0;
}

// Does the same base conversion as vb_iseterrno, but passes error 0 on to the library instead of
// returning early, lets the caller choose the flag, and returns the library's result.
int32_t vb_icauseerr(VbInt id, VbInt error, VbInt flag) {
  const int32_t e = Widen(error);
  const int32_t code = e ? e - ErrorBase() : 0;
  return VB_CALL(icauseerr, "vb_icauseerr", 1)(Widen(id), code, Widen(flag));
}

// Only the middle argument is used; the other two hold places in the call. The base is a full
// 32-bit Long and so is not passed through Widen.
int32_t vbsetquilerrbase(int32_t, int32_t base, int32_t) {
  VB_CALL(iseterrbase, "vbsetquilerrbase", 0)(base);
  return 0;
}

int32_t vb_iflush(VbInt id, VbInt mask) { return VB_CALL(iflush, "vb_iflush", 0)(Widen(id), Widen(mask)); }
int32_t vb_isetbuf(VbInt id, VbInt mask, VbInt size) {
  return VB_CALL(isetbuf, "vb_isetbuf", 0)(Widen(id), Widen(mask), Widen(size));
}
int32_t vb_isetubuf(VbInt id, VbInt mask, VbInt size, char* buf) {
  return VB_CALL(isetubuf, "vb_isetubuf", 0)(Widen(id), Widen(mask), Widen(size), buf);
}
int32_t vb_iclear(VbInt id) { return VB_CALL(iclear, "vb_iclear", 0)(Widen(id)); }
int32_t vb_ilocal(VbInt id) { return VB_CALL(ilocal, "vb_ilocal", 0)(Widen(id)); }
int32_t vb_iremote(VbInt id) { return VB_CALL(iremote, "vb_iremote", 0)(Widen(id)); }

// The library writes a single byte while the caller's variable is 16 bits wide, hence ByteTemp
// where the other outputs use IntTemp.
int32_t vb_ireadstb(VbInt id, int16_t* stb) {
  ByteTemp b(stb);
  return VB_CALL(ireadstb, "vb_ireadstb", 0)(Widen(id), b.get());
}

int32_t vb_itrigger(VbInt id) { return VB_CALL(itrigger, "vb_itrigger", 0)(Widen(id)); }
// The mask is a Long, which Basic has only as signed. The cast keeps its bits, so -2147483648
// reaches the library as 0x80000000.
int32_t vb_ixtrig(VbInt id, int32_t which) {
  return VB_CALL(ixtrig, "vb_ixtrig", 0)(Widen(id), static_cast<uint32_t>(which));
}
int32_t vb_ihint(VbInt id, VbInt hint) { return VB_CALL(ihint, "vb_ihint", 0)(Widen(id), Widen(hint)); }
// Only the low 8 bits are kept: 0x181 is set as 0x81.
int32_t vb_isetstb(VbInt id, int32_t stb) {
  return VB_CALL(isetstb, "vb_isetstb", 0)(Widen(id), static_cast<uint8_t>(stb));
}
int32_t vb_iwaithdlr(int32_t timeout_ms) { return VB_CALL(iwaithdlr, "vb_iwaithdlr", 0)(timeout_ms); }

int32_t vb_ilock(VbInt id) { return VB_CALL(ilock, "vb_ilock", 0)(Widen(id)); }
int32_t vb_iunlock(VbInt id) { return VB_CALL(iunlock, "vb_iunlock", 0)(Widen(id)); }
int32_t vb_isetlockwait(VbInt id, VbInt wait) {
  return VB_CALL(isetlockwait, "vb_isetlockwait", 0)(Widen(id), Widen(wait));
}
int32_t vb_igetlockwait(VbInt id, int16_t* wait) {
  IntTemp w(wait);
  return VB_CALL(igetlockwait, "vb_igetlockwait", 0)(Widen(id), w.get());
}
// Timeouts are Longs, because an Integer ends at 32767 ms and could not hold a minute (60000).
// They need no widening, and vb_igettimeout can hand over the caller's pointer directly.
int32_t vb_itimeout(VbInt id, int32_t timeout_ms) {
  return VB_CALL(itimeout, "vb_itimeout", 0)(Widen(id), timeout_ms);
}
int32_t vb_igettimeout(VbInt id, int32_t* timeout_ms) {
  return VB_CALL(igettimeout, "vb_igettimeout", 0)(Widen(id), timeout_ms);
}

// Answers without calling the library, so unlike vb_igetlulist it records no error for
// vb_igeterrno to find.
int32_t vb_igetaddr(int32_t, int32_t) { return QUIL_ERR_NOT_IMPLEMENTED; }

int32_t vb_igetintftype(VbInt id, int16_t* type) {
  IntTemp t(type);
  return VB_CALL(igetintftype, "vb_igetintftype", 0)(Widen(id), t.get());
}
int32_t vb_igetsesstype(VbInt id, int16_t* type) {
  IntTemp t(type);
  return VB_CALL(igetsesstype, "vb_igetsesstype", 0)(Widen(id), t.get());
}
int32_t vb_igetdevaddr(VbInt id, int16_t* primary, int16_t* secondary) {
  IntTemp p(primary), s(secondary);
  return VB_CALL(igetdevaddr, "vb_igetdevaddr", 0)(Widen(id), p.get(), s.get());
}
int32_t vb_igetlu(VbInt id, int16_t* lu) {
  IntTemp l(lu);
  return VB_CALL(igetlu, "vb_igetlu", 0)(Widen(id), l.get());
}

// The list is never written. The error is raised on session 0, as the call has no session of its
// own, and the same code is returned whatever the raise answers.
int32_t vb_igetlulist(int32_t*) {
  VB_CALL(icauseerr, "vb_igetlulist", 0)(0, QUIL_ERR_NOT_IMPLEMENTED, 0);
  return QUIL_ERR_NOT_IMPLEMENTED;
}

// The record is filled even when the library reports an error, so its contents count only if the
// result is 0. A null record is accepted: the library is still called and its result returned.
int32_t vb_igetluinfo(VbInt lu, VbLuInfo* record) {
  // Zeroed so that fields the library leaves alone reach the caller as 0 or empty text.
  QuilLuInfo info{};
  const int32_t rc = VB_CALL(igetluinfo, "vb_igetluinfo", 0)(Widen(lu), &info);
  if (record) {
    record->logical_unit = info.logical_unit;
    CopyText(record->symname, info.symname, sizeof record->symname);
    CopyText(record->cardname, info.cardname, sizeof record->cardname);
    // These four numbers have no names on the caller's side, only positions, so their order here
    // is part of the interface.
    record->values[0] = info.intftype;
    record->values[1] = info.location;
    record->values[2] = info.busaddr;
    record->values[3] = info.sessions;
    CopyText(record->description, info.description, sizeof record->description);
  }
  return rc;
}

int32_t vb_igetgatewaytype(VbInt id, int16_t* type) {
  IntTemp t(type);
  return VB_CALL(igetgatewaytype, "vb_igetgatewaytype", 0)(Widen(id), t.get());
}

int32_t vb_iserialmclctrl(VbInt id, VbInt sline, VbInt state) {
  return VB_CALL(iserialmclctrl, "vb_iserialmclctrl", 0)(Widen(id), Widen(sline), Widen(state));
}
int32_t vb_iserialmclstat(VbInt id, VbInt sline, int16_t* state) {
  IntTemp s(state);
  return VB_CALL(iserialmclstat, "vb_iserialmclstat", 0)(Widen(id), Widen(sline), s.get());
}
int32_t vb_iserialctrl(VbInt id, VbInt request, int32_t setting) {
  return VB_CALL(iserialctrl, "vb_iserialctrl", 0)(Widen(id), Widen(request), static_cast<uint32_t>(setting));
}
// The caller's Long is the same size as the library's unsigned word, so the library writes
// straight into it. A result of 0xFFFFFFFF reads as -1 in Basic.
int32_t vb_iserialstat(VbInt id, VbInt request, int32_t* result) {
  return VB_CALL(iserialstat, "vb_iserialstat", 0)(Widen(id), Widen(request), reinterpret_cast<uint32_t*>(result));
}
int32_t vb_iserialbreak(VbInt id) { return VB_CALL(iserialbreak, "vb_iserialbreak", 0)(Widen(id)); }

int32_t vb_ivxibusstatus(VbInt id, VbInt request, int32_t* result) {
  return VB_CALL(ivxibusstatus, "vb_ivxibusstatus", 0)(Widen(id), Widen(request), reinterpret_cast<uint32_t*>(result));
}
int32_t vb_ivxiwaitnormop(VbInt id) { return VB_CALL(ivxiwaitnormop, "vb_ivxiwaitnormop", 0)(Widen(id)); }
int32_t vb_ivxitrigon(VbInt id, int32_t which) {
  return VB_CALL(ivxitrigon, "vb_ivxitrigon", 0)(Widen(id), static_cast<uint32_t>(which));
}
int32_t vb_ivxitrigoff(VbInt id, int32_t which) {
  return VB_CALL(ivxitrigoff, "vb_ivxitrigoff", 0)(Widen(id), static_cast<uint32_t>(which));
}
int32_t vb_ivxitrigroute(VbInt id, int32_t in, int32_t out) {
  return VB_CALL(ivxitrigroute, "vb_ivxitrigroute", 0)(Widen(id), static_cast<uint32_t>(in), static_cast<uint32_t>(out));
}
int32_t vb_ivxigettrigroute(VbInt id, int32_t in, int32_t* out) {
  return VB_CALL(ivxigettrigroute, "vb_ivxigettrigroute", 0)(Widen(id), static_cast<uint32_t>(in),
                                                            reinterpret_cast<uint32_t*>(out));
}
int32_t vb_ivxiws(VbInt id, int32_t cmd, int32_t* response, int32_t* rpe) {
  return VB_CALL(ivxiws, "vb_ivxiws", 0)(Widen(id), cmd, reinterpret_cast<uint32_t*>(response),
                                        reinterpret_cast<uint32_t*>(rpe));
}

// Unlike vb_igetluinfo, refuses a null record before calling the library, raising the error on the
// session as well as returning it, and leaves the record untouched when the call fails.
int32_t vb_ivxirminfo(VbInt id, VbInt laddr, VbVxiRmInfo* record) {
  if (!record) {
    vbquil::Raise(Widen(id), QUIL_ERR_PARAMETER);
    return QUIL_ERR_PARAMETER;
  }
  QuilVxiRmInfo info{};
  const int32_t rc = VB_CALL(ivxirminfo, "vb_ivxirminfo", 0)(Widen(id), Widen(laddr), &info);
  if (rc) return rc;
  // The library's record is packed 16-bit words; the caller's widens some of them to 32 bits.
  const uint16_t* w = info.words;
  record->laddr = w[0];
  // Sixteen bytes are eight words, so the three texts occupy words 1 to 8, 9 to 16 and 17 to 24.
  // They are copied raw, with no NUL added.
  std::memcpy(record->name, &w[1], 16);
  std::memcpy(record->manufacturer, &w[9], 16);
  std::memcpy(record->model, &w[17], 16);
  // Copied by assignment rather than memcpy because the element widths can differ between the two
  // records. The groups follow on from each other: words 25 to 27, 28 to 30, 31 to 36, and 37 to
  // 38.
  for (int i = 0; i < 3; ++i) record->words1[i] = w[25 + i];
  for (int i = 0; i < 3; ++i) record->words2[i] = w[28 + i];
  for (int i = 0; i < 6; ++i) record->words3[i] = w[31 + i];
  for (int i = 0; i < 2; ++i) record->words4[i] = w[37 + i];
  return 0;
}

// Keeps the low 8 bits of the Long, so 0x1FF is written as 0xFF. The poke reports no status, and
// the returned 0 says nothing about whether the address was good.
int32_t vb_ibpoke(void* address, int32_t value) {
  VB_CALL(ibpoke, "vb_ibpoke", 0)(address, static_cast<uint8_t>(value));
  return 0;
}
int32_t vb_iwpoke(void* address, int32_t value) {
  VB_CALL(iwpoke, "vb_iwpoke", 0)(address, static_cast<uint16_t>(value));
  return 0;
}
int32_t vb_ilpoke(void* address, int32_t value) {
  VB_CALL(ilpoke, "vb_ilpoke", 0)(address, static_cast<uint32_t>(value));
  return 0;
}
// The peeks return the data itself, not an error code, so a nonzero result is no sign of failure.
int32_t vb_ibpeek(void* address) { return VB_CALL(ibpeek, "vb_ibpeek", 0)(address); }
int32_t vb_iwpeek(void* address) { return VB_CALL(iwpeek, "vb_iwpeek", 0)(address); }
// A word with its top bit set comes back negative: 0x80000000 reads as -2147483648.
int32_t vb_ilpeek(void* address) { return static_cast<int32_t>(VB_CALL(ilpeek, "vb_ilpeek", 0)(address)); }

int32_t vb_igpibbusstatus(VbInt id, VbInt request, int16_t* result) {
  IntTemp r(result);
  return VB_CALL(igpibbusstatus, "vb_igpibbusstatus", 0)(Widen(id), Widen(request), r.get());
}
int32_t vb_igpibppoll(VbInt id, int16_t* result) {
  IntTemp r(result);
  return VB_CALL(igpibppoll, "vb_igpibppoll", 0)(Widen(id), r.get());
}
int32_t vb_igpibppollconfig(VbInt id, VbInt cval) {
  return VB_CALL(igpibppollconfig, "vb_igpibppollconfig", 0)(Widen(id), Widen(cval));
}
int32_t vb_igpibppollresp(VbInt id, VbInt sval) {
  return VB_CALL(igpibppollresp, "vb_igpibppollresp", 0)(Widen(id), Widen(sval));
}
int32_t vb_igpibpassctl(VbInt id, VbInt address) {
  return VB_CALL(igpibpassctl, "vb_igpibpassctl", 0)(Widen(id), Widen(address));
}
int32_t vb_igpibrenctl(VbInt id, VbInt ren) { return VB_CALL(igpibrenctl, "vb_igpibrenctl", 0)(Widen(id), Widen(ren)); }
int32_t vb_igpibatnctl(VbInt id, VbInt state) {
  return VB_CALL(igpibatnctl, "vb_igpibatnctl", 0)(Widen(id), Widen(state));
}
// The bytes are passed without a copy and the length is not compared with the buffer, so the
// caller must supply at least that many.
int32_t vb_igpibsendcmd(VbInt id, const char* buf, VbInt length) {
  return VB_CALL(igpibsendcmd, "vb_igpibsendcmd", 0)(Widen(id), buf, Widen(length));
}
int32_t vb_igpibllo(VbInt id) { return VB_CALL(igpibllo, "vb_igpibllo", 0)(Widen(id)); }
int32_t vb_igpibbusaddr(VbInt id, VbInt address) {
  return VB_CALL(igpibbusaddr, "vb_igpibbusaddr", 0)(Widen(id), Widen(address));
}
int32_t vb_igpibgett1delay(VbInt id, int16_t* delay) {
  IntTemp d(delay);
  return VB_CALL(igpibgett1delay, "vb_igpibgett1delay", 0)(Widen(id), d.get());
}
int32_t vb_igpibsett1delay(VbInt id, VbInt delay) {
  return VB_CALL(igpibsett1delay, "vb_igpibsett1delay", 0)(Widen(id), Widen(delay));
}
int32_t vb_igpibpulseifc(VbInt id) { return VB_CALL(igpibpulseifc, "vb_igpibpulseifc", 0)(Widen(id)); }

int32_t vb_igpioctrl(VbInt id, VbInt request, int32_t setting) {
  return VB_CALL(igpioctrl, "vb_igpioctrl", 0)(Widen(id), Widen(request), static_cast<uint32_t>(setting));
}
int32_t vb_igpiostat(VbInt id, VbInt request, int32_t* result) {
  return VB_CALL(igpiostat, "vb_igpiostat", 0)(Widen(id), Widen(request), reinterpret_cast<uint32_t*>(result));
}
int32_t vb_igpiosetwidth(VbInt id, VbInt width) {
  return VB_CALL(igpiosetwidth, "vb_igpiosetwidth", 0)(Widen(id), Widen(width));
}
int32_t vb_igpiogetwidth(VbInt id, int16_t* width) {
  IntTemp w(width);
  return VB_CALL(igpiogetwidth, "vb_igpiogetwidth", 0)(Widen(id), w.get());
}
int32_t vb_ilantimeout(VbInt id, int32_t timeout_ms) {
  return VB_CALL(ilantimeout, "vb_ilantimeout", 0)(Widen(id), timeout_ms);
}
int32_t vb_ilangettimeout(VbInt id, int32_t* timeout_ms) {
  return VB_CALL(ilangettimeout, "vb_ilangettimeout", 0)(Widen(id), timeout_ms);
}

// The mapped address cannot travel in an Integer on this build; no space can be mapped, so the
// answer is 0 either way.
int32_t vb_imap(VbInt id, VbInt space, VbInt page, VbInt count, void* suggested) {
  void* p = VB_CALL(imap, "vb_imap", 0)(Widen(id), Widen(space), Widen(page), Widen(count), suggested);
  // The 1 is only a flag. It is not an address and must not be given to vb_iunmap or to the peeks
  // and pokes.
  return p ? 1 : 0;
}
int32_t vb_iunmap(VbInt id, void* address, VbInt space, VbInt page, VbInt count) {
  return VB_CALL(iunmap, "vb_iunmap", 0)(Widen(id), address, Widen(space), Widen(page), Widen(count));
}
// The handle travels as a signed Long, and the exports that take it cast it back to unsigned. A
// handle of 0x80000001 is -2147483647 in Basic and returns to the library unchanged.
int32_t vb_imapx(VbInt id, VbInt space, VbInt page, VbInt count) {
  return static_cast<int32_t>(VB_CALL(imapx, "vb_imapx", 0)(Widen(id), Widen(space), Widen(page), Widen(count)));
}
int32_t vb_iunmapx(VbInt id, int32_t handle, VbInt space, VbInt page, VbInt count) {
  return VB_CALL(iunmapx, "vb_iunmapx", 0)(Widen(id), static_cast<uint32_t>(handle), Widen(space), Widen(page),
                                          Widen(count));
}
int32_t vb_imapinfo(VbInt id, VbInt space, int16_t* windows, int16_t* size) {
  IntTemp w(windows), s(size);
  return VB_CALL(imapinfo, "vb_imapinfo", 0)(Widen(id), Widen(space), w.get(), s.get());
}
// Value points at the caller's variable with no temporary between, so its size must match the
// width in the call's name.
int32_t vb_ipeekx8(VbInt id, int32_t handle, int32_t offset, uint8_t* value) {
  return VB_CALL(ipeekx8, "vb_ipeekx8", 0)(Widen(id), static_cast<uint32_t>(handle), static_cast<uint32_t>(offset), value);
}
int32_t vb_ipeekx16(VbInt id, int32_t handle, int32_t offset, uint16_t* value) {
  return VB_CALL(ipeekx16, "vb_ipeekx16", 0)(Widen(id), static_cast<uint32_t>(handle), static_cast<uint32_t>(offset), value);
}
int32_t vb_ipeekx32(VbInt id, int32_t handle, int32_t offset, uint32_t* value) {
  return VB_CALL(ipeekx32, "vb_ipeekx32", 0)(Widen(id), static_cast<uint32_t>(handle), static_cast<uint32_t>(offset), value);
}
int32_t vb_ipokex8(VbInt id, int32_t handle, int32_t offset, int32_t value) {
  return VB_CALL(ipokex8, "vb_ipokex8", 0)(Widen(id), static_cast<uint32_t>(handle), static_cast<uint32_t>(offset),
                                          static_cast<uint8_t>(value));
}
// Keeps the low 16 bits: -1 is written as 0xFFFF, and 70000 as 4464.
int32_t vb_ipokex16(VbInt id, int32_t handle, int32_t offset, int32_t value) {
  return VB_CALL(ipokex16, "vb_ipokex16", 0)(Widen(id), static_cast<uint32_t>(handle), static_cast<uint32_t>(offset),
                                            static_cast<uint16_t>(value));
}
int32_t vb_ipokex32(VbInt id, int32_t handle, int32_t offset, int32_t value) {
  return VB_CALL(ipokex32, "vb_ipokex32", 0)(Widen(id), static_cast<uint32_t>(handle), static_cast<uint32_t>(offset),
                                            static_cast<uint32_t>(value));
}

// The count is made unsigned without a check, so it must not be negative: -1 would ask for
// 4294967295 elements. The same holds for the copies and FIFO moves below. The byte versions take
// no swap argument, as a single byte has no order to reverse.
int32_t vb_ibblockcopy(VbInt id, void* src, void* dest, int32_t count) {
  return VB_CALL(ibblockcopy, "vb_ibblockcopy", 0)(Widen(id), src, dest, static_cast<uint32_t>(count));
}
int32_t vb_iwblockcopy(VbInt id, void* src, void* dest, int32_t count, VbInt swap) {
  return VB_CALL(iwblockcopy, "vb_iwblockcopy", 0)(Widen(id), src, dest, static_cast<uint32_t>(count), Widen(swap));
}
int32_t vb_ilblockcopy(VbInt id, void* src, void* dest, int32_t count, VbInt swap) {
  return VB_CALL(ilblockcopy, "vb_ilblockcopy", 0)(Widen(id), src, dest, static_cast<uint32_t>(count), Widen(swap));
}
int32_t vb_ibpushfifo(VbInt id, void* src, void* fifo, int32_t count) {
  return VB_CALL(ibpushfifo, "vb_ibpushfifo", 0)(Widen(id), src, fifo, static_cast<uint32_t>(count));
}
int32_t vb_iwpushfifo(VbInt id, void* src, void* fifo, int32_t count, VbInt swap) {
  return VB_CALL(iwpushfifo, "vb_iwpushfifo", 0)(Widen(id), src, fifo, static_cast<uint32_t>(count), Widen(swap));
}
int32_t vb_ilpushfifo(VbInt id, void* src, void* fifo, int32_t count, VbInt swap) {
  return VB_CALL(ilpushfifo, "vb_ilpushfifo", 0)(Widen(id), src, fifo, static_cast<uint32_t>(count), Widen(swap));
}
// Source comes before destination here too, so the FIFO is the first pointer in the pops and the
// second in the pushes.
int32_t vb_ibpopfifo(VbInt id, void* fifo, void* dest, int32_t count) {
  return VB_CALL(ibpopfifo, "vb_ibpopfifo", 0)(Widen(id), fifo, dest, static_cast<uint32_t>(count));
}
int32_t vb_iwpopfifo(VbInt id, void* fifo, void* dest, int32_t count, VbInt swap) {
  return VB_CALL(iwpopfifo, "vb_iwpopfifo", 0)(Widen(id), fifo, dest, static_cast<uint32_t>(count), Widen(swap));
}
int32_t vb_ilpopfifo(VbInt id, void* fifo, void* dest, int32_t count, VbInt swap) {
  return VB_CALL(ilpopfifo, "vb_ilpopfifo", 0)(Widen(id), fifo, dest, static_cast<uint32_t>(count), Widen(swap));
}

// The argument called unused is still widened and forwarded, because the library call has a place
// for it.
int32_t vb_icmd(VbInt id, int32_t command, VbInt count, VbInt unused, void* data) {
  return VB_CALL(icmd, "vb_icmd", 0)(Widen(id), static_cast<uint32_t>(command), Widen(count), Widen(unused), data);
}

int32_t vb__quilcleanup(void) { return VB_CALL(_quilcleanup, "vb__quilcleanup", 0)(); }
// Accepts the setting and reports success without calling the library, so programs that make this
// call carry on unaffected.
int32_t vb__setquilyield(int32_t) { return 0; }

}  // extern "C"
