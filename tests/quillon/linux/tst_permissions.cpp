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
};

void tst_Permissions::permissionAdvice_data() {
    QTest::addColumn<QString>("rule"); // where the rule file is, or empty
    QTest::addColumn<int>("group");    // the node's group
    QTest::addColumn<int>("mode");     // the node's mode
    QTest::addColumn<QStringList>("says");

    QTest::newRow("no rule, node root's")
        << "" << 0 << 0600
        << QStringList{"(the node is root:root, mode 0600; you are not in group root). The udev "
                       "rule 70-quillon-usb-i2c.rules is not installed; install it",
                       "copy it into /etc/udev/rules.d/ from the lnc-bench-tools package "
                       "(/usr/lib/udev/rules.d/70-quillon-usb-i2c.rules) or the source tree "
                       "(quillon/linux/70-quillon-usb-i2c.rules), then `sudo udevadm "
                       "control --reload && sudo udevadm trigger --action=change "
                       "--subsystem-match=i2c-dev --subsystem-match=gpio`"};
    // The command names a copy that is there, so that it works as pasted: the
    // source tree's, or one installed where udev does not look.
    const QString source = QString::fromStdString(builtRuleCopies().source);
    QTest::newRow("no rule installed, the source tree's copy")
        << source.section('/', 0, -2) << 0 << 0600
        << QStringList{"is not installed; install it, then plug the bridge in again: `sudo cp " +
                       source +
                       " /etc/udev/rules.d/ && sudo udevadm control --reload && sudo udevadm "
                       "trigger --action=change --subsystem-match=i2c-dev "
                       "--subsystem-match=gpio`"};
    const QString installed = QString::fromStdString(builtRuleCopies().installed);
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
    QTest::newRow("rule only where udev does not read it")
        << "/usr/local/lib/udev/rules.d" << 0 << 0600
        << QStringList{"is not installed where udev reads it "
                       "(/usr/local/lib/udev/rules.d/70-quillon-usb-i2c.rules is not read by "
                       "udev)",
                       "`sudo cp /usr/local/lib/udev/rules.d/70-quillon-usb-i2c.rules "
                       "/etc/udev/rules.d/ && sudo udevadm control --reload && "};
    QTest::newRow("rule applied, user not in plugdev")
        << "/usr/lib/udev/rules.d" << 46 << 0660
        << QStringList{"(the node is root:plugdev, mode 0660; you are not in group plugdev). The "
                       "udev rule is installed (/usr/lib/udev/rules.d/70-quillon-usb-i2c.rules) "
                       "and gives the node to group plugdev",
                       "`sudo usermod -aG plugdev $USER`, then log out and in again"};
    QTest::newRow("rule installed, not applied to the node yet")
        << "/etc/udev/rules.d" << 0 << 0600
        << QStringList{"The udev rule is installed (/etc/udev/rules.d/70-quillon-usb-i2c.rules) "
                       "but this node has not been through it yet; apply it with `sudo udevadm "
                       "trigger --action=change --subsystem-match=i2c-dev "
                       "--subsystem-match=gpio`"};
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
    m.writeFile("/etc/group", "root:x:0:\nplugdev:x:46:\n");
    m.writeFile("/etc/passwd", "root:x:0:0:root:/root:/bin/sh\n");
    if (!rule.isEmpty()) {
        m.writeFile(rule.toStdString() + "/70-quillon-usb-i2c.rules", "# rule\n");
    }
    for (const std::string node : {"/dev/i2c-5", "/dev/gpiochip3"}) {
        m.openErrors[node] = EACCES;
        m.accessErrors[node] = EACCES;
        m.statusOverrides[node] =
            FileStatus{static_cast<mode_t>(S_IFCHR | mode), 0, static_cast<gid_t>(group), 0};
    }
    Library library(m);
    QCOMPARE(library.openDeviceInstance("Quillon", 0), -1);
    const QString block = busBlock(QString::fromStdString(busListReport(m)), 5);
    for (const QString &part : says) {
        QVERIFY2(QString::fromStdString(m.log()).contains(part), m.log().c_str());
        QVERIFY2(block.contains(part), qPrintable(block));
    }
    QVERIFY2(!QString::fromStdString(m.log()).contains("GROUP"), m.log().c_str());
    QVERIFY2(block.contains("GPIO: gpiochip3") && block.count(says[0]) == 2, qPrintable(block));
}

QTEST_GUILESS_MAIN(tst_Permissions)
#include "tst_permissions.moc"
