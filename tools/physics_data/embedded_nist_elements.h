// The NIST elemental tables of data/nist-elements, compiled in at build time
// (bytes exactly as in the files).
#pragma once

#include <string_view>

namespace velmora::physics_data {

// Each function returns the compiled-in text of one NIST element table. The two-digit suffix is
// the atomic number, which is how elementText in mixture_coefficients.cpp pairs each function with
// a data/nist-elements file.
std::string_view nistElement01();
std::string_view nistElement02();
std::string_view nistElement03();
std::string_view nistElement04();
std::string_view nistElement05();
std::string_view nistElement06();
std::string_view nistElement07();
std::string_view nistElement08();
std::string_view nistElement09();
std::string_view nistElement10();
std::string_view nistElement11();
std::string_view nistElement12();
std::string_view nistElement13();
std::string_view nistElement14();
std::string_view nistElement15();
std::string_view nistElement16();
std::string_view nistElement17();
std::string_view nistElement18();
std::string_view nistElement19();
std::string_view nistElement20();
std::string_view nistElement21();
std::string_view nistElement22();
std::string_view nistElement23();
std::string_view nistElement24();
std::string_view nistElement25();
std::string_view nistElement26();
std::string_view nistElement27();
std::string_view nistElement28();
std::string_view nistElement29();
std::string_view nistElement30();
// Past zinc, only the atomic numbers 47, 50, 53, 74 and 82 have tables, so any other Z above 30
// has no compiled-in text and is rejected by elementText.
std::string_view nistElement47();
std::string_view nistElement50();
std::string_view nistElement53();
std::string_view nistElement74();
std::string_view nistElement82();

}  // namespace velmora::physics_data
