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

// True when DOS would take the name for a device whatever its extension: CON, PRN, AUX, NUL,
// COM1 to COM9, LPT1 to LPT9, in any case.
bool is_device_name(std::string_view name);

// The name with a to z upper-cased and every other byte kept.
std::string upper_case(std::string_view name);

// The number-th alias a host name can get, as FAT tools make them. Leading dots are dropped,
// blanks and the dots before the last one too, characters DOS forbids become "_". Numbers 1 to 4
// give the first six characters of the name part, "~" and the number, then the first three
// characters of the last extension (`Meeting notes.txt` is MEETIN~1.TXT). From 5 on the hashed
// form: two characters, four hex digits of a hash of the whole host name, "~" and the number
// less four. Empty when the number no longer fits the 8 characters.
std::string short_alias(std::string_view host_name, int number);

// The DOS names of the entries of one directory, in the order of host_names. A valid 8.3 name is
// shown upper-cased; of names differing only in case the byte-wise smallest keeps it and the
// others get aliases, as do device names. The aliases are handed out in the byte order of the
// host names, each the lowest-numbered one still free, so the names that meet the same stem get
// ~1 to ~4 in that order and later ones the hashed form. An alias thus stays as long as no name
// with the same stem that sorts before it appears. An empty result marks an entry that could get
// no name (it stays out of the directory's view).
std::vector<std::string> assign_short_names(const std::vector<std::string>& host_names);

}  // namespace dos
