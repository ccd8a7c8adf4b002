/*
 * Builds the text shown when the user may not open a device node: who owns the node, whether the
 * user is in its group, where the udev rule is or is not installed, and a command that fixes it.
 * nodeAccess stats the node through System, names its owner and group from /etc/passwd and
 * /etc/group, and checks the caller's groups. The two advice functions then test their cases in a
 * fixed order and return at the first that holds. findRuleFiles counts a file reached by two paths
 * only once, by comparing resolved paths.
 */
#include "permissions.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <sys/stat.h>

namespace quillon_linux {

namespace {

// The first field of the line of /etc/group or /etc/passwd whose third field is `id`.
std::string nameFromTable(System &system, const std::string &table, unsigned long id) {
    // A missing or unreadable table reads as empty, so the loop is skipped and the number itself
    // is returned.
    const std::string text = system.readFile(table).value_or("");
    const std::string wanted = std::to_string(id);
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string line = text.substr(start, end - start);
        const auto first = line.find(':');
        // Each search runs only when the one before it found a colon, so npos carries through and
        // a line with fewer than three colons never matches.
        const auto second = first == std::string::npos ? first : line.find(':', first + 1);
        const auto third = second == std::string::npos ? second : line.find(':', second + 1);
        // Example: "plugdev:x:46:alice" gives first 7, second 9, third 12; field "46" matches id
        // 46 and "plugdev" is returned.
        if (third != std::string::npos && line.substr(second + 1, third - second - 1) == wanted) {
            return line.substr(0, first);
        }
        // Moves past the newline; after the last line start becomes size + 1 and the loop ends.
        start = end + 1;
    }
    return wanted;
}

std::string octal(mode_t mode) {
    char text[8];
    // The mask keeps the permission, setuid, setgid and sticky bits and drops the file type, so
    // 0100660 prints as "0660"; four digits and the NUL fit in the buffer.
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

std::string joined(const std::vector<std::string> &paths) {
    std::string text;
    for (const std::string &path : paths) {
        // Example: {"a", "b", "c"} gives "a and b and c".
        text += (text.empty() ? "" : " and ") + path;
    }
    return text;
}

const char kUdevDirectories[] = "/etc/udev/rules.d, /run/udev/rules.d and /usr/lib/udev/rules.d";

const char kTrigger[] = "sudo udevadm trigger --action=change --subsystem-match=i2c-dev "
                        "--subsystem-match=gpio --subsystem-match=hidraw";

} // namespace

RuleFiles findRuleFiles(System &system) {
    RuleFiles found;
    // /lib comes after /usr/lib, so when one links to the other, the /usr/lib name is the one
    // kept.
    for (const char *dir :
         {"/etc/udev/rules.d", "/run/udev/rules.d", "/usr/lib/udev/rules.d", "/lib/udev/rules.d"}) {
        const std::string path = std::string(dir) + "/" + kRuleName;
        // /lib is often a link to /usr/lib: the same file counts once.
        const auto real = system.realPath(path);
        // realPath is empty for a file that does not exist, so only present files are listed.
        if (real && std::none_of(found.read.begin(), found.read.end(), [&](const std::string &p) {
                return system.realPath(p) == real;
            })) {
            found.read.push_back(path);
        }
    }
    const RuleCopies built = builtRuleCopies();
    // A copy that resolves to a file already read, such as the installed one when the prefix is
    // /usr, is not listed as ignored.
    for (const std::string &path :
         {std::string("/usr/local/lib/udev/rules.d/") + kRuleName, built.installed}) {
        const auto real = system.realPath(path);
        const auto same = [&](const std::string &p) { return system.realPath(p) == real; };
        if (real && std::none_of(found.read.begin(), found.read.end(), same) &&
            std::none_of(found.ignored.begin(), found.ignored.end(), same)) {
            found.ignored.push_back(path);
        }
    }
    if (!built.source.empty() && system.exists(built.source)) {
        found.source = built.source;
    }
    return found;
}

RuleCopies builtRuleCopies() {
    // A prefix of "/" becomes empty so the path does not start with "//"; a prefix of /usr/local
    // gives /usr/local/lib/udev/rules.d/70-quillon-usb-i2c.rules.
    const std::string prefix = QUILLON_INSTALL_PREFIX;
    return {(prefix == "/" ? std::string() : prefix) + "/lib/udev/rules.d/" + kRuleName,
            QUILLON_SOURCE_RULE};
}

std::string groupName(System &system, gid_t group) {
    return nameFromTable(system, "/etc/group", group);
}

std::string userName(System &system, uid_t user) {
    return nameFromTable(system, "/etc/passwd", user);
}

namespace {

// Who owns a node and whether the caller is in its group, as both hints
// start: "(the node is root:i2c, mode 0660; you are not in group i2c). ".
struct NodeAccess {
    FileStatus info;
    std::string group;
    bool member = false;
    std::string text;
};

std::optional<NodeAccess> nodeAccess(System &system, const std::string &node) {
    const auto info = system.status(node);
    if (!info) {
        return std::nullopt;
    }
    NodeAccess access{*info, groupName(system, info->group), false, {}};
    const auto groups = system.groups();
    // groups() holds the effective group and the supplementary groups, so either one counts as
    // membership.
    access.member = std::find(groups.begin(), groups.end(), info->group) != groups.end();
    access.text = "(the node is " + userName(system, info->owner) + ":" + access.group + ", mode " +
                  octal(info->mode) + "; you are " + (access.member ? "" : "not ") + "in group " +
                  access.group + "). ";
    return access;
}

} // namespace

std::string permissionAdvice(System &system, const std::string &node) {
    const auto access = nodeAccess(system, node);
    if (!access) {
        return "(" + node + " has gone)";
    }
    const FileStatus *info = &access->info;
    const std::string &group = access->group;
    const bool member = access->member;
    std::string text = access->text;

    const RuleFiles rules = findRuleFiles(system);
    // An ignored copy wins over the source tree's, because it overwrites copy when there is one.
    if (rules.read.empty()) {
        // The command names a copy that is there, so that it works as pasted.
        std::string copy = rules.source;
        text += "The udev rule " + std::string(kRuleName) + " is not installed";
        if (!rules.ignored.empty()) {
            text += " where udev reads it (" + joined(rules.ignored) +
                    " is not read by udev); udev reads only " + kUdevDirectories;
            copy = rules.ignored.front();
        }
        const std::string reload = "sudo udevadm control --reload && " + std::string(kTrigger);
        // With no copy on this machine, the text names both places the rule comes from instead of
        // giving a cp command.
        if (copy.empty()) {
            return text +
                   "; install it, then plug the bridge in again: copy it into "
                   "/etc/udev/rules.d/ from the lnc-bench-tools package (/usr/lib/udev/"
                   "rules.d/" +
                   kRuleName + ") or the source tree (quillon/linux/" + kRuleName + "), then `" +
                   reload + "`";
        }
        return text + "; install it, then plug the bridge in again: `sudo cp " + copy +
               " /etc/udev/rules.d/ && " + reload + "`";
    }
    text += "The udev rule is installed (" + joined(rules.read) + ")";
    // The rule counts as applied only when the node's group is plugdev and that group may read and
    // write: mode 0660 gives 0060 and passes, mode 0600 gives 0 and fails.
    const bool ruleApplied = group == kRuleGroup && (info->mode & 0060) == 0060;
    if (!ruleApplied) {
        return text + " but this node has not been through it yet; apply it with `" + kTrigger +
               "`, or plug the bridge in again";
    }
    if (!member) {
        return text + " and gives the node to group " + kRuleGroup +
               " (and to the user at the local desktop, which you are not); join the group: "
               "`sudo usermod -aG " +
               kRuleGroup + " $USER`, then log out and in again";
    }
    return text + " and you are in its group, yet the node refuses you; `ls -l " + node +
           "` and `getfacl " + node + "` show who may open it";
}

std::string namedBusPermissionAdvice(System &system, const std::string &node) {
    const auto access = nodeAccess(system, node);
    if (!access) {
        return "(" + node + " has gone)";
    }
    const FileStatus *info = &access->info;
    const std::string &group = access->group;
    const bool member = access->member;
    std::string text = access->text + "The udev rule " + kRuleName +
                       " covers bench bridges only, not a bus you name; ";
    // Example: "/dev/i2c-3" gives "i2c-3"; with no '/', npos + 1 wraps to 0 and the whole text is
    // taken.
    const std::string kernelName = node.substr(node.rfind('/') + 1);
    // Group 0 is root's, and a group without read and write is of no use, so in both cases the
    // node needs a group from a rule.
    if (info->group == 0 || (info->mode & 0060) != 0060) {
        return text +
               "give the node a group with a rule of your own, then join that group: `echo "
               "'SUBSYSTEM==\"i2c-dev\", KERNEL==\"" +
               kernelName +
               "\", GROUP=\"i2c\", MODE=\"0660\"' | sudo tee "
               "/etc/udev/rules.d/60-quillon-named-bus.rules && sudo groupadd -f --system i2c && "
               "sudo udevadm control --reload && " +
               kTrigger + " && sudo usermod -aG i2c $USER`, then log out and in again";
    }
    if (!member) {
        return text + "join the node's group: `sudo usermod -aG " + group +
               " $USER`, then log out and in again";
    }
    return text + "you are in its group, yet the node refuses you; `ls -l " + node +
           "` and `getfacl " + node + "` show who may open it";
}

} // namespace quillon_linux
