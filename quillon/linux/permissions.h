// Why the user may not open a device node, and the one command that fixes it.
//
// The nodes of bench bridges are root's until the udev rule
// 70-quillon-usb-i2c.rules gives them to group plugdev (mode 0660) and to the
// user of the local desktop session. What to do depends on which of those
// steps is missing, so the advice looks at the node and the rule files.
#pragma once

#include "system.h"

#include <string>
#include <vector>

namespace quillon_linux {

inline constexpr char kRuleName[] = "70-quillon-usb-i2c.rules";
inline constexpr char kRuleGroup[] = "plugdev";

// This build's own copies of the rule: the one its installation puts under
// the install prefix (<prefix>/lib/udev/rules.d: /usr/lib/udev/rules.d from
// the package), and the source tree's.
struct RuleCopies {
    std::string installed;
    std::string source;
};
RuleCopies builtRuleCopies();

// The rule files found, in the directories udev reads, and the copies it does
// not read: under /usr/local or the build's install prefix, where
// `cmake --install` puts it, and the source tree's.
struct RuleFiles {
    std::vector<std::string> read;    // where udev reads them
    std::vector<std::string> ignored; // installed where udev does not look
    std::string source;               // the source tree's copy, when it is there
};
RuleFiles findRuleFiles(System &system);

// The name of a group or user id from /etc/group or /etc/passwd, or the number.
std::string groupName(System &system, gid_t group);
std::string userName(System &system, uid_t user);

// For a node the user may not open: who owns it, whether the user is in its
// group, whether the rule is installed (and where), and the command that fixes
// it. Starts with the node's owner and mode in parentheses.
std::string permissionAdvice(System &system, const std::string &node);

// The same for the node of a bus the engineer named: the udev rule does not
// cover such a bus (it grants by bridge driver), so the fix is the node's own
// group (`i2c` on Raspberry Pi OS) or a rule for that node.
std::string namedBusPermissionAdvice(System &system, const std::string &node);

} // namespace quillon_linux
