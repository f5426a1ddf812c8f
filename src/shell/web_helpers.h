#pragma once

namespace qo::shell {

// Ends the web view's helper processes of this program (its web and network processes) and
// returns once they have ended, so that nothing of theirs is written after it. For the end of the
// program only: the web view cannot be used afterwards.
void end_web_helpers();

}  // namespace qo::shell
