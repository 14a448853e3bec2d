// Small texts tools around e-mail addresses, shared by the mail engine and the windows:
// the bare address of a recipient text, its domain, dotted quads, the checks of names,
// addresses and domains, the character filters of the address fields, and the lines of
// the forward-to-e-mail list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tarvix::internet {

// The bare address of a text ("Name <a@b.c>", "\"Name\" (a@b.c)", "a@b.c, Name"):
// 1 with out filled, 0 when the text holds no '@'. The text is read up to 1024 characters.
int ExtractEmailAddress(char* out, const char* text, size_t size);
std::string ExtractEmailAddress(const std::string& text);  // "" when there is no '@'
// The text after the first '@': 1, or 0 when there is none.
int EmailDomain(char* out, const char* address, size_t size);

// "a.b.c.d" (a leading '[' or blank skipped) to (a << 24) | (b << 16) | (c << 8) | d;
// 0 when the text is shorter than 2 characters or not four numbers of 0 to 255.
uint32_t ParseDottedQuad(const char* text);
// "%d.%d.%d.%d", the highest byte first.
std::string FormatDottedQuad(uint32_t address_host_order);

// A domain name that may be looked up: labels of 1 to 63 characters of letters, digits,
// '-' and '_', at most 253 characters in all (one trailing dot allowed).
bool IsValidDomainName(const std::string& domain);

// More than 2 characters and not starting with a blank.
int IsValidUserName(const char* name);
// The address check of the windows (no message box here; see the dialogs for those):
// 0 invalid, 1 valid. *kind gets 1 for a fault of the first kind (too short, a blank,
// a comma, "@_", a leading '@' or '.'), 2 for a missing or doubled '@' or no '.' after it.
int CheckEmailAddress(const char* address, int* kind = nullptr);

// Removes, in place, every character the field does not take; 1 when one was removed.
int FilterEmailChars(char* text);
int FilterServerChars(char* text);

// A line of the forward list: an address, then a name in parentheses or after a blank.
// 1 with both copied (bounded), 0 when the line holds no '@'.
int ParseForwardLine(const char* line, char* address, size_t address_size, char* name, size_t name_size);
// Removes trailing ')' and blanks; returns the last character examined.
char TrimClosingParens(char* text);

// Removes every CR and LF (texts bound for a command or a header line).
std::string StripLineBreaks(std::string text);

}  // namespace tarvix::internet
