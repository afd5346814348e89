#pragma once
// Which library function each export forwards to. Ordinals are the binding's link to the
// library: every call goes through quil_ordinal with the number this table gives.
#include <array>
#include <string_view>

#include "quil32_io.h"

namespace vbquil {

struct Export {
  std::string_view name;
  int ordinal;         // the export's own ordinal
  int library[2];      // the library ordinals it calls, 0 for none
};

inline constexpr std::array<Export, 108> kExports = {{
    // Session and version.
    {"vb_iversion", 57, {57, 0}},
    {"vb_idrvrversion", 121, {121, 0}},
    {"vb_iopen", 1, {1, 0}},
    {"vb_iclose", 2, {2, 0}},
    {"vb_igetintfsess", 48, {48, 0}},
    // Unformatted I/O: mode 1, mode 2.
    {"vb_iread", 18, {18, 14}},
    {"vb_iwrite", 17, {17, 13}},
    // Termination character and errors; the base is read first.
    {"vb_itermchr", 19, {19, 0}},
    {"vb_igettermchr", 20, {20, 0}},
    {"vb_igeterrno", 98, {98, 126}},
    {"vb_iseterrno", 126, {126, 100}},
    {"vb_igeterrstr", 99, {126, 99}},
    {"vb_icauseerr", 100, {126, 100}},
    {"vbsetquilerrbase", 94, {127, 0}},
    // Formatted I/O.
    {"vb_ivprintf", 4, {3, 0}},
    {"vb_iprint", 3, {5, 3}},
    {"vb_iscan", 7, {9, 7}},
    {"vb_ivscanf", 8, {7, 0}},
    // Buffers and device control.
    {"vb_iflush", 15, {15, 0}},
    {"vb_isetbuf", 16, {16, 0}},
    {"vb_isetubuf", 109, {109, 0}},
    {"vb_iclear", 36, {36, 0}},
    {"vb_ilocal", 38, {38, 0}},
    {"vb_iremote", 40, {40, 0}},
    {"vb_ireadstb", 39, {39, 0}},
    {"vb_itrigger", 42, {42, 0}},
    {"vb_ixtrig", 43, {43, 0}},
    {"vb_ihint", 37, {37, 0}},
    {"vb_isetstb", 41, {41, 0}},
    {"vb_iwaithdlr", 28, {28, 0}},
    // Locking and time-outs.
    {"vb_ilock", 29, {29, 0}},
    {"vb_iunlock", 30, {30, 0}},
    {"vb_isetlockwait", 31, {31, 0}},
    {"vb_igetlockwait", 32, {32, 0}},
    {"vb_itimeout", 33, {33, 0}},
    {"vb_igettimeout", 34, {34, 0}},
    // Session information.
    {"vb_igetaddr", 44, {0, 0}},
    {"vb_igetintftype", 46, {46, 0}},
    {"vb_igetsesstype", 47, {47, 0}},
    {"vb_igetdevaddr", 45, {45, 0}},
    {"vb_igetlu", 49, {49, 0}},
    {"vb_iswap", 54, {54, 0}},
    {"vb_igetlulist", 50, {100, 0}},
    {"vb_igetluinfo", 51, {51, 0}},
    {"vb_igetgatewaytype", 110, {110, 0}},
    // Serial.
    {"vb_iserialmclctrl", 70, {70, 0}},
    {"vb_iserialmclstat", 71, {71, 0}},
    {"vb_iserialctrl", 69, {69, 0}},
    {"vb_iserialstat", 72, {72, 0}},
    {"vb_iserialbreak", 68, {68, 0}},
    // VXI.
    {"vb_ivxibusstatus", 73, {73, 0}},
    {"vb_ivxiwaitnormop", 80, {80, 0}},
    {"vb_ivxitrigon", 74, {74, 0}},
    {"vb_ivxitrigoff", 75, {75, 0}},
    {"vb_ivxitrigroute", 76, {76, 0}},
    {"vb_ivxigettrigroute", 77, {77, 0}},
    {"vb_ivxiws", 81, {81, 0}},
    {"vb_ivxiservants", 79, {79, 0}},
    {"vb_ivxirminfo", 78, {78, 0}},
    // Peek and poke.
    {"vb_ibpoke", 131, {128, 0}},
    {"vb_iwpoke", 132, {129, 0}},
    {"vb_ilpoke", 133, {130, 0}},
    {"vb_ibpeek", 134, {131, 0}},
    {"vb_iwpeek", 135, {132, 0}},
    {"vb_ilpeek", 136, {133, 0}},
    // GPIB.
    {"vb_igpibbusstatus", 60, {60, 0}},
    {"vb_igpibppoll", 63, {63, 0}},
    {"vb_igpibppollconfig", 64, {64, 0}},
    {"vb_igpibppollresp", 65, {65, 0}},
    {"vb_igpibpassctl", 62, {62, 0}},
    {"vb_igpibrenctl", 66, {66, 0}},
    {"vb_igpibatnctl", 58, {58, 0}},
    {"vb_igpibsendcmd", 67, {67, 0}},
    {"vb_igpibllo", 61, {61, 0}},
    {"vb_igpibbusaddr", 59, {59, 0}},
    {"vb_igpibgett1delay", 119, {119, 0}},
    {"vb_igpibsett1delay", 120, {120, 0}},
    {"vb_igpibpulseifc", 125, {125, 0}},
    // GPIO and LAN.
    {"vb_igpioctrl", 102, {102, 0}},
    {"vb_igpiostat", 101, {101, 0}},
    {"vb_igpiosetwidth", 103, {103, 0}},
    {"vb_igpiogetwidth", 104, {104, 0}},
    {"vb_ilantimeout", 122, {122, 0}},
    {"vb_ilangettimeout", 123, {123, 0}},
    // Memory mapping and extended access.
    {"vb_imap", 82, {82, 0}},
    {"vb_iunmap", 83, {83, 0}},
    {"vb_imapx", 141, {136, 0}},
    {"vb_iunmapx", 142, {137, 0}},
    {"vb_imapinfo", 84, {84, 0}},
    {"vb_ipeekx8", 143, {139, 0}},
    {"vb_ipeekx16", 144, {140, 0}},
    {"vb_ipeekx32", 145, {141, 0}},
    {"vb_ipokex8", 146, {142, 0}},
    {"vb_ipokex16", 147, {143, 0}},
    {"vb_ipokex32", 148, {144, 0}},
    {"vb_iblockmovex", 149, {145, 0}},
    // Block copy and FIFO.
    {"vb_ibblockcopy", 85, {85, 0}},
    {"vb_iwblockcopy", 86, {86, 0}},
    {"vb_ilblockcopy", 87, {87, 0}},
    {"vb_ibpushfifo", 88, {88, 0}},
    {"vb_iwpushfifo", 89, {89, 0}},
    {"vb_ilpushfifo", 90, {90, 0}},
    {"vb_ibpopfifo", 91, {91, 0}},
    {"vb_iwpopfifo", 92, {92, 0}},
    {"vb_ilpopfifo", 93, {93, 0}},
    // Command and library housekeeping.
    {"vb_icmd", 105, {105, 0}},
    {"vb__quilcleanup", 111, {111, 0}},
    {"vb__setquilyield", 140, {0, 0}},
}};

// The library ordinal an export calls (which: 0 or 1), found at compile time.
consteval int Ordinal(std::string_view name, int which = 0) {
  for (const Export& e : kExports)
    if (e.name == name) return e.library[which];
  throw "no such export";
}

// The library function at an ordinal, typed as the caller declares it.
template <typename Fn>
Fn Lib(int ordinal) {
  const QuilOrdinal* entry = quil_ordinal(ordinal);
  return reinterpret_cast<Fn>(entry ? entry->function : nullptr);
}

}  // namespace vbquil

// Calls library function `fn` (its prototype gives the type) at the ordinal the table names
// for the export.
#define VB_CALL(fn, export_name, which) \
  (::vbquil::Lib<decltype(&::fn)>(::vbquil::Ordinal(export_name, which)))
