// Writes an initramfs: an uncompressed cpio archive in the "newc" format the
// kernel unpacks at boot. Needs no root rights (device nodes are archive
// entries, not files on the host) and no cpio program.
//
//   quillon-e2e-mkinitramfs LIST OUTPUT
//
// LIST has one entry a line, in the syntax of the kernel's own
// usr/gen_init_cpio (blank lines and lines starting with # are skipped):
//
//   dir   <name> <mode> <uid> <gid>
//   file  <name> <location on the host> <mode> <uid> <gid>
//   nod   <name> <mode> <uid> <gid> <c|b> <major> <minor>
//   slink <name> <target> <mode> <uid> <gid>
//
// Modes are octal. Parent directories that the list does not name are added
// with mode 0755, since the kernel creates none itself.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

struct Entry {
    std::string name;
    unsigned mode = 0; // file type bits included
    unsigned uid = 0;
    unsigned gid = 0;
    unsigned rdevMajor = 0;
    unsigned rdevMinor = 0;
    std::string data;
};

class Archive {
public:
    void add(const Entry &e) {
        std::string name = e.name;
        while (!name.empty() && name.front() == '/') {
            name.erase(0, 1);
        }
        addParents(name);
        if ((e.mode & S_IFMT) == S_IFDIR) {
            if (!dirs_.insert(name).second) {
                return;
            }
        }
        char header[111];
        std::snprintf(header, sizeof header,
                      "070701%08X%08X%08X%08X%08X%08X%08zX%08X%08X%08X%08X%08zX%08X", ++inode_,
                      e.mode, e.uid, e.gid, 1u, 0u, e.data.size(), 0u, 0u, e.rdevMajor, e.rdevMinor,
                      name.size() + 1, 0u);
        out_.append(header, 110);
        out_.append(name);
        out_.push_back('\0');
        pad();
        out_.append(e.data);
        pad();
    }

    std::string finish() {
        Entry trailer;
        trailer.name = "TRAILER!!!";
        char header[111];
        std::snprintf(header, sizeof header,
                      "070701%08X%08X%08X%08X%08X%08X%08X%08X%08X%08X%08X%08zX%08X", 0u, 0u, 0u, 0u,
                      1u, 0u, 0u, 0u, 0u, 0u, 0u, trailer.name.size() + 1, 0u);
        out_.append(header, 110);
        out_.append(trailer.name);
        out_.push_back('\0');
        pad();
        return out_;
    }

private:
    void pad() {
        while (out_.size() % 4 != 0) {
            out_.push_back('\0');
        }
    }

    void addParents(const std::string &name) {
        for (size_t slash = name.find('/'); slash != std::string::npos;
             slash = name.find('/', slash + 1)) {
            const std::string parent = name.substr(0, slash);
            if (dirs_.count(parent) == 0) {
                Entry dir;
                dir.name = parent;
                dir.mode = S_IFDIR | 0755;
                add(dir);
            }
        }
    }

    std::string out_;
    std::set<std::string> dirs_;
    unsigned inode_ = 720;
};

bool parseOctal(const std::string &text, unsigned &value) {
    try {
        size_t used = 0;
        const unsigned long v = std::stoul(text, &used, 8);
        value = static_cast<unsigned>(v);
        return used == text.size() && v <= 07777;
    } catch (const std::exception &) {
        return false;
    }
}

bool parseNumber(const std::string &text, unsigned &value) {
    try {
        size_t used = 0;
        value = static_cast<unsigned>(std::stoul(text, &used, 10));
        return used == text.size();
    } catch (const std::exception &) {
        return false;
    }
}

bool readFile(const std::string &path, std::string &data) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// Parses one list line into `e`; returns an error text, empty on success.
std::string parseLine(const std::vector<std::string> &f, Entry &e) {
    const std::string &kind = f[0];
    unsigned perm = 0;
    if (kind == "dir" && f.size() == 5) {
        e.name = f[1];
        if (!parseOctal(f[2], perm) || !parseNumber(f[3], e.uid) || !parseNumber(f[4], e.gid)) {
            return "bad mode, uid or gid";
        }
        e.mode = S_IFDIR | perm;
        return {};
    }
    if (kind == "file" && f.size() == 6) {
        e.name = f[1];
        if (!parseOctal(f[3], perm) || !parseNumber(f[4], e.uid) || !parseNumber(f[5], e.gid)) {
            return "bad mode, uid or gid";
        }
        if (!readFile(f[2], e.data)) {
            return "cannot read " + f[2] + ": " + std::strerror(errno);
        }
        e.mode = S_IFREG | perm;
        return {};
    }
    if (kind == "nod" && f.size() == 8) {
        e.name = f[1];
        if (!parseOctal(f[2], perm) || !parseNumber(f[3], e.uid) || !parseNumber(f[4], e.gid) ||
            !parseNumber(f[6], e.rdevMajor) || !parseNumber(f[7], e.rdevMinor)) {
            return "bad mode, uid, gid or device number";
        }
        if (f[5] != "c" && f[5] != "b") {
            return "device type must be c or b";
        }
        e.mode = (f[5] == "c" ? S_IFCHR : S_IFBLK) | perm;
        return {};
    }
    if (kind == "slink" && f.size() == 6) {
        e.name = f[1];
        e.data = f[2];
        if (!parseOctal(f[3], perm) || !parseNumber(f[4], e.uid) || !parseNumber(f[5], e.gid)) {
            return "bad mode, uid or gid";
        }
        e.mode = S_IFLNK | perm;
        return {};
    }
    return "unknown entry or wrong number of fields";
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::cerr << "usage: " << argv[0] << " LIST OUTPUT\n";
        return 2;
    }
    std::ifstream list(argv[1]);
    if (!list) {
        std::cerr << argv[0] << ": cannot read " << argv[1] << ": " << std::strerror(errno) << "\n";
        return 1;
    }
    Archive archive;
    std::string line;
    int lineNumber = 0;
    while (std::getline(list, line)) {
        ++lineNumber;
        std::istringstream words(line);
        std::vector<std::string> fields{std::istream_iterator<std::string>(words),
                                        std::istream_iterator<std::string>()};
        if (fields.empty() || fields[0].front() == '#') {
            continue;
        }
        Entry entry;
        const std::string error = parseLine(fields, entry);
        if (!error.empty()) {
            std::cerr << argv[1] << ":" << lineNumber << ": " << error << "\n";
            return 1;
        }
        archive.add(entry);
    }
    const std::string image = archive.finish();
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(image.data(), static_cast<std::streamsize>(image.size()));
    out.close();
    if (!out) {
        std::cerr << argv[0] << ": cannot write " << argv[2] << "\n";
        return 1;
    }
    return 0;
}
