#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dos {

// True when the host name, in any case, is a DOS 8.3 name: 1 to 8 name characters, then
// optionally a dot and 1 to 3 more. Letters, digits and ! # $ % & ' ( ) - @ ^ _ ` { } ~ are name
// characters; blanks, further dots, the characters DOS forbids and bytes from 80h up are not.
bool is_valid_short_name(std::string_view name);

// The same for a DOS name in code page 437: bytes from 80h up are name characters too. The test
// of a component of a DOS path.
bool is_valid_dos_name(std::string_view name);

// True when DOS would take the name for a device whatever its extension: CON, PRN, AUX, NUL,
// COM1 to COM9, LPT1 to LPT9, in any case.
bool is_device_name(std::string_view name);

// The name with a to z upper-cased and every other byte kept.
std::string upper_case(std::string_view name);

// The DOS name a host name is shown under without an alias: a valid 8.3 name upper-cased, or a
// UTF-8 name whose every character code page 437 holds and which is a valid 8.3 name in that code
// page (`CAFÉME~1.TXT`), as those bytes with a to z upper-cased. nullopt for any other name and
// for device names.
std::optional<std::string> plain_dos_name(std::string_view host_name);

// The host name of a DOS name as DOS gives it: bytes from 80h up turned into UTF-8 by code page
// 437, every other byte kept. plain_dos_name gives the DOS name back.
std::string host_name_of_dos_name(std::string_view dos_name);

// The attempt-th (from 0) alias of a host name. Leading dots are dropped, blanks and the dots
// before the last one too, characters DOS forbids become "_" (one for a whole UTF-8 sequence). An
// alias is two characters of what is left of the name part, four hex digits of a 16-bit hash, "~"
// and a number from 1 to 9, then a dot and the first three characters of the last extension
// (`receipt 1.pdf` is RE, four hex digits, ~1.PDF). Attempts 0 to 8 number the hash of the host
// name's bytes ~1 to ~9; every further nine take the hash of the name followed by one byte, the
// round's number (1, 2, ...). The hash is FNV-1a (32 bits) folded to 16 (high half xor low half).
// Empty past the last round.
std::string hashed_alias(std::string_view host_name, int attempt);

// The DOS name a new host name takes in a directory where taken says which DOS names are held:
// its plain DOS name if it has one and it is free, else its first free alias. Empty when none is.
std::string free_dos_name(std::string_view host_name,
                          const std::function<bool(const std::string&)>& taken);

// The DOS names of the entries of one directory, in the order of host_names. Plain DOS names
// first: of host names giving the same one, the byte-wise smallest keeps it and the others get
// aliases, as do device names and names with no plain DOS name. Then the aliases, in the byte
// order of the host names, each host name taking its first alias not held yet. So an alias depends
// on its name alone, and only a true clash in the directory (a plain name or an earlier alias
// equal to it) moves a name on to its next alias. An empty result marks an entry that could get
// no name (it stays out of the directory's view).
std::vector<std::string> assign_short_names(const std::vector<std::string>& host_names);

}  // namespace dos
