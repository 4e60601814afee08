#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dos {

// True when the host name, in any case, is a DOS 8.3 name: 1 to 8 name characters, then
// optionally a dot and 1 to 3 more. Letters, digits and ! # $ % & ' ( ) - @ ^ _ ` { } ~ are name
// characters; blanks, further dots, the characters DOS forbids and bytes from 80h up are not
// (host names are UTF-8, DOS names are code page 437, so such a name gets an alias).
bool is_valid_short_name(std::string_view name);

// The name with a to z upper-cased and every other byte kept.
std::string upper_case(std::string_view name);

// The alias of a host name that is no 8.3 name (or that lost its 8.3 name to a name differing
// only in case): the first characters of the name part, four hex digits of a hash of the whole
// host name, "~" and the number, then the last extension cut to 3. Characters DOS forbids become
// "_", blanks and dots are dropped. The same host name gives the same alias in every run. Empty
// when the number no longer fits the 8 characters (above 999).
std::string short_alias(std::string_view host_name, int number);

// The DOS names of the entries of one directory, in the order of host_names. A valid 8.3 name is
// shown upper-cased; of names differing only in case the byte-wise smallest keeps it and the
// others get aliases. Aliases take number 1 unless that alias is taken in the directory, which
// needs two hashes to meet; then the next free number, the host names taken in byte order. An
// empty result marks an entry that could get no name (it stays out of the directory's view).
std::vector<std::string> assign_short_names(const std::vector<std::string>& host_names);

}  // namespace dos
