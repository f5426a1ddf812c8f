#pragma once

// The text of a PowerShell profile: how its bytes were stored, its lines with the ends that close
// them, and the variable assignments a line holds.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qo::machine {

// A name that can be assigned in a shell: an ASCII letter or "_" first, then letters, digits, "_".
bool is_valid_env_var_name(std::string_view name);

// How a profile file's text was stored, so an edit can write it back the same way.
enum class ProfileEncoding { Utf8, Utf8Bom, Utf16Le, Utf16Be };

struct DecodedProfile {
  std::string text;  // UTF-8, without a byte-order mark
  ProfileEncoding encoding = ProfileEncoding::Utf8;
};

// Reads profile bytes: UTF-8 (a leading byte-order mark removed), or UTF-16 with a byte-order
// mark. Nothing for bytes that are neither.
std::optional<DecodedProfile> decode_profile_text(std::string_view bytes);

// Reads profile bytes as a session runs the script: as `decode_profile_text` does, else, bytes
// without a byte-order mark that are no UTF-8 as text of the machine's ANSI code page, as a shell
// reads such a script; `ansi_code_page` is asked for only then. Nothing for bytes that do not
// hold to their byte-order mark, or a code page the converters do not know. Only what is learned
// of the profiles reads them so: a profile is checked and edited only in the encodings it can be
// written back in.
std::optional<std::string> session_profile_text(std::string_view bytes,
                                                const std::function<unsigned()>& ansi_code_page);

// The bytes of a profile text in the given encoding (with its byte-order mark where it has one).
std::string encode_profile_text(std::string_view text, ProfileEncoding encoding);

// One line of a profile and the end that closes it: "\r\n", "\n", a lone "\r" (PowerShell ends
// a line there too), or nothing for a last line without one.
struct ProfileLine {
  std::string_view body;
  std::string_view end;
};

// The lines of a profile text, as PowerShell reads them.
std::vector<ProfileLine> profile_lines(std::string_view text);

// Line `number` (from 1) of a profile without its line end; nothing when there is no such line.
std::optional<std::string> profile_line_text(const DecodedProfile& profile, std::size_t number);

// The bytes of the profile with `prefix` put in front of line `number` (from 1), every line end
// and every other character kept, in the encoding the profile was read in. Nothing when there is
// no such line.
std::optional<std::string> comment_out_profile_line(const DecodedProfile& profile,
                                                    std::size_t number, std::string_view prefix);

// One variable a profile line assigns, and the value it gives when the line spells it out: a
// quoted string in the PowerShell forms, the word after the name in the shell forms.
struct LineAssignment {
  std::string name;
  std::optional<std::string> value;
};

// The assignments of one profile line, in the forms and order of `assigned_names`.
std::vector<LineAssignment> line_assignments(std::string_view line);

// Every assignment one profile line makes as a session runs it: those of `line_assignments`, and
// "${env:NAME} = ...", "Set-Item [-Path] Env:NAME [-Value] ..." and "setx NAME ...", each with
// the value the line spells out. The environment-variable check and its clean-up read the forms
// of `assigned_names` alone; what a new session is given is read in all of them.
std::vector<LineAssignment> session_assignments(std::string_view line);

// The names one profile line assigns (shell "export A=1 B=2", "setenv A", "set -x A",
// PowerShell "$env:A = ..." or "+=", "[Environment]::SetEnvironmentVariable('A', ...)"), in
// the order found; a comment line assigns nothing.
std::vector<std::string> assigned_names(std::string_view line);

}  // namespace qo::machine
