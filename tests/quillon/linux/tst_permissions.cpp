// Why the user may not open a node, and the one command that fixes it
// (quillon/linux/permissions.cpp), as the library and quillon-list say it.
#include "bus_list.h"
#include "fixtures.h"
#include "library.h"
#include "permissions.h"

#include <QStringList>
#include <QTest>

#include <cerrno>
#include <sys/stat.h>

using namespace quillon_linux;

class tst_Permissions : public QObject {
    Q_OBJECT

private slots:
    void permissionAdvice_data();
    void permissionAdvice();
    void namedBusPermissionAdvice_data();
    void namedBusPermissionAdvice();
};

void tst_Permissions::permissionAdvice_data() {
    // The rule file is written into this directory as 70-quillon-usb-i2c.rules.
    QTest::addColumn<QString>("rule"); // where the rule file is, or empty
    QTest::addColumn<int>("group");    // the node's group
    QTest::addColumn<int>("mode");     // the node's mode
    QTest::addColumn<QStringList>("says");

    // No rule file anywhere and a root:root 0600 node: the advice says the rule is missing and
    // where to copy it from.
    QTest::newRow("no rule, node root's")
        << "" << 0 << 0600
        << QStringList{
               "(the node is root:root, mode 0600; you are not in group root). The udev "
               "rule 70-quillon-usb-i2c.rules is not installed; install it",
               "copy it into /etc/udev/rules.d/ from the lnc-bench-tools package "
               "(/usr/lib/udev/rules.d/70-quillon-usb-i2c.rules) or the source tree "
               "(quillon/linux/70-quillon-usb-i2c.rules), then `sudo udevadm "
               "control --reload && sudo udevadm trigger --action=change "
               "--subsystem-match=i2c-dev --subsystem-match=gpio --subsystem-match=hidraw`"};
    // The command names a copy that is there, so that it works as pasted: the
    // source tree's, or one installed where udev does not look.
    const QString source = QString::fromStdString(builtRuleCopies().source);
    // section('/', 0, -2) drops the last path part, e.g. "/a/b/70-quillon-usb-i2c.rules" gives
    // "/a/b", so the fake machine holds the copy at that path and the expected command copies it
    // by that full path.
    QTest::newRow("no rule installed, the source tree's copy")
        << source.section('/', 0, -2) << 0 << 0600
        << QStringList{"is not installed; install it, then plug the bridge in again: `sudo cp " +
                       source +
                       " /etc/udev/rules.d/ && sudo udevadm control --reload && sudo udevadm "
                       "trigger --action=change --subsystem-match=i2c-dev "
                       "--subsystem-match=gpio --subsystem-match=hidraw`"};
    const QString installed = QString::fromStdString(builtRuleCopies().installed);
    // This row only makes sense when the build installs outside /usr/lib and /lib; there udev
    // would read the rule and the case would be a different one.
    if (!installed.startsWith("/usr/lib/") && !installed.startsWith("/lib/")) {
        QTest::newRow("rule installed under this build's prefix")
            << installed.section('/', 0, -2) << 0 << 0600
            << QStringList{"is not installed where udev reads it (" + installed +
                               " is not read by udev); udev reads only /etc/udev/rules.d, "
                               "/run/udev/rules.d and /usr/lib/udev/rules.d",
                           "`sudo cp " + installed +
                               " /etc/udev/rules.d/ && sudo udevadm control "
                               "--reload && "};
    }
    // /usr/local/lib/udev/rules.d is not a directory udev reads, so the rule there counts as not
    // installed and the command copies it into /etc/udev/rules.d.
    QTest::newRow("rule only where udev does not read it")
        << "/usr/local/lib/udev/rules.d" << 0 << 0600
        << QStringList{"is not installed where udev reads it "
                       "(/usr/local/lib/udev/rules.d/70-quillon-usb-i2c.rules is not read by "
                       "udev)",
                       "`sudo cp /usr/local/lib/udev/rules.d/70-quillon-usb-i2c.rules "
                       "/etc/udev/rules.d/ && sudo udevadm control --reload && "};
    // Group 46 is plugdev in the /etc/group written below; with the rule present and the node
    // group-writable, the only step left is joining the group.
    QTest::newRow("rule applied, user not in plugdev")
        << "/usr/lib/udev/rules.d" << 46 << 0660
        << QStringList{"(the node is root:plugdev, mode 0660; you are not in group plugdev). The "
                       "udev rule is installed (/usr/lib/udev/rules.d/70-quillon-usb-i2c.rules) "
                       "and gives the node to group plugdev",
                       "`sudo usermod -aG plugdev $USER`, then log out and in again"};
    // The rule is in /etc but the node is still root:root 0600, so it has not been through the
    // rule yet and the advice is a udevadm trigger.
    QTest::newRow("rule installed, not applied to the node yet")
        << "/etc/udev/rules.d" << 0 << 0600
        << QStringList{"The udev rule is installed (/etc/udev/rules.d/70-quillon-usb-i2c.rules) "
                       "but this node has not been through it yet; apply it with `sudo udevadm "
                       "trigger --action=change --subsystem-match=i2c-dev "
                       "--subsystem-match=gpio --subsystem-match=hidraw`"};
}

// What the library and quillon-list say about a node the user may not open
// fits the state of the machine, and names the one command that fixes it.
void tst_Permissions::permissionAdvice() {
    QFETCH(QString, rule);
    QFETCH(int, group);
    QFETCH(int, mode);
    QFETCH(QStringList, says);

    FakeMachine m;
    addHidBridge(m, 5, "1-2", "A1", 3);
    // These files let the advice name gid 0 and 46 as root and plugdev and uid 0 as root.
    m.writeFile("/etc/group", "root:x:0:\nplugdev:x:46:\n");
    m.writeFile("/etc/passwd", "root:x:0:0:root:/root:/bin/sh\n");
    if (!rule.isEmpty()) {
        m.writeFile(rule.toStdString() + "/70-quillon-usb-i2c.rules", "# rule\n");
    }
    // The I2C node and the bridge's GPIO chip are both refused, so the advice shows up twice in
    // bus 5's block.
    for (const std::string node : {"/dev/i2c-5", "/dev/gpiochip3"}) {
        // Refusal is set for open, for access and for stat's status, so every way the code probes
        // the node sees the same denied node of the row's group and mode.
        m.openErrors[node] = EACCES;
        m.accessErrors[node] = EACCES;
        m.statusOverrides[node] =
            FileStatus{static_cast<mode_t>(S_IFCHR | mode), 0, static_cast<gid_t>(group), 0};
    }
    Library library(m);
    // The open fails, and the advice is expected in the library's log as well as in quillon-list's
    // report.
    QCOMPARE(library.openDeviceInstance("Quillon", 0), -1);
    const QString block = busBlock(QString::fromStdString(busListReport(m)), 5);
    for (const QString &part : says) {
        QVERIFY2(QString::fromStdString(m.log()).contains(part), m.log().c_str());
        QVERIFY2(block.contains(part), qPrintable(block));
    }
    // "GROUP" appears only in the rule the user is told to write for a named bus; bridge advice
    // must never offer one.
    QVERIFY2(!QString::fromStdString(m.log()).contains("GROUP"), m.log().c_str());
    // Exactly two copies of the first line: one for the I2C node and one for gpiochip3.
    QVERIFY2(block.contains("GPIO: gpiochip3") && block.count(says[0]) == 2, qPrintable(block));
}

void tst_Permissions::namedBusPermissionAdvice_data() {
    QTest::addColumn<int>("group");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("member");
    QTest::addColumn<QString>("says");

    // A root:root node of a named bus: the advice writes a rule of the user's own giving node
    // i2c-1 to group i2c, creates that group and joins it.
    QTest::newRow("node root's: a rule of your own")
        << 0 << 0600 << false
        << "(the node is root:root, mode 0600; you are not in group root). The udev rule "
           "70-quillon-usb-i2c.rules covers bench bridges only, not a bus you name; give the node "
           "a group with a rule of your own, then join that group: `echo 'SUBSYSTEM==\"i2c-dev\", "
           "KERNEL==\"i2c-1\", GROUP=\"i2c\", MODE=\"0660\"' | sudo tee "
           "/etc/udev/rules.d/60-quillon-named-bus.rules && sudo groupadd -f --system i2c && sudo "
           "udevadm control --reload && sudo udevadm trigger --action=change "
           "--subsystem-match=i2c-dev --subsystem-match=gpio --subsystem-match=hidraw && sudo "
           "usermod -aG i2c $USER`, then "
           "log out and in again";
    // Gid 998 is i2c in the /etc/group written below, so the node already has a group to join.
    QTest::newRow("node of group i2c (Raspberry Pi OS), user not in it")
        << 998 << 0660 << false
        << "(the node is root:i2c, mode 0660; you are not in group i2c). The udev rule "
           "70-quillon-usb-i2c.rules covers bench bridges only, not a bus you name; join the "
           "node's group: `sudo usermod -aG i2c $USER`, then log out and in again";
    // The user is in group 998 yet still refused, so the advice turns to ls and getfacl instead of
    // group changes.
    QTest::newRow("user in the group, still refused")
        << 998 << 0660 << true
        << "you are in its group, yet the node refuses you; `ls -l /dev/i2c-1` and `getfacl "
           "/dev/i2c-1` show who may open it";
}

// The bridges' udev rule does not reach a bus the engineer names (it grants
// by bridge driver): the advice for its node never sends the user to the
// rule, whether or not it is installed.
void tst_Permissions::namedBusPermissionAdvice() {
    QFETCH(int, group);
    QFETCH(int, mode);
    QFETCH(bool, member);
    QFETCH(QString, says);

    FakeMachine m;
    addRaspberryPiBus(m, 1);
    nameInFile(m, "/dev/i2c-1\n");
    m.writeFile("/etc/group", "root:x:0:\nplugdev:x:46:\ni2c:x:998:\n");
    m.writeFile("/etc/passwd", "root:x:0:0:root:/root:/bin/sh\n");
    // The bridges' rule is installed on purpose, to show that the advice for a named bus still
    // never refers to it.
    m.writeFile("/etc/udev/rules.d/70-quillon-usb-i2c.rules", "# rule\n");
    if (member) {
        // Adds group i2c (998) to the user's groups for the row where the user is a member.
        m.userGroups.push_back(998);
    }
    m.openErrors["/dev/i2c-1"] = EACCES;
    m.accessErrors["/dev/i2c-1"] = EACCES;
    m.statusOverrides["/dev/i2c-1"] =
        FileStatus{static_cast<mode_t>(S_IFCHR | mode), 0, static_cast<gid_t>(group), 0};
    Library library(m);
    QCOMPARE(library.openDeviceInstance("Quillon", 0), -1);
    // Bus 1's block of quillon-list's report must carry the same advice as the library's log.
    const QString block = busBlock(QString::fromStdString(busListReport(m)), 1);
    QVERIFY2(QString::fromStdString(m.log()).contains(says), m.log().c_str());
    QVERIFY2(block.contains(says), qPrintable(block));
    QVERIFY2(!block.contains("The udev rule is installed"), qPrintable(block));
}

QTEST_GUILESS_MAIN(tst_Permissions)
#include "tst_permissions.moc"
