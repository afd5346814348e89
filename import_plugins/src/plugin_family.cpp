/*
 * Defines the two constant family records and hands them out by reference, so the pointer the
 * state module keeps stays valid.
 */
#include "plugin_family.h"

namespace {

// The records hold only a span over these tables, so the tables need static storage just as the
// records do.
constexpr const char* kFirstModels[] = {
    "72640B", "72641A", "72642A", "72642B", "72643B", "72650B", "72655B", "72656B",
    "72656C", "72685A", "72685D", "72661B", "72661D", "72662A", "72662D", "72664A",
    "72664B", "72681A", "72681D", "72682A", "72682D", "72683A", "72684A", "72684D"};
constexpr const char* kSecondModels[] = {"72850A", "72855A", "72860A", "72865A", "72875A", "72885A", "72886A"};

const PlugInFamily kFirst{ScopeFamily::First, "wave72xxx", u"72xxx_WaveForm", 514, 504, "726", kFirstModels};
const PlugInFamily kSecond{ScopeFamily::Second, "WaveSpectrial", u"Spectrial_WaveForm", 515, 513, "72", kSecondModels};

}  // namespace

const PlugInFamily& FirstFamily() { return kFirst; }
const PlugInFamily& SecondFamily() { return kSecond; }
