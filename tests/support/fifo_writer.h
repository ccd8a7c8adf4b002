// A program that writes into a FIFO, for the tests of what reads one: after
// `delay`, it opens the FIFO for writing as soon as something has it open
// for reading, writes its bytes (once, or over and over until the reader
// goes), and closes it. A FIFO it is never read from is given up after a
// few seconds. A write into a FIFO whose reader has gone raises SIGPIPE: a
// process that makes a writer ignores it.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

class FifoWriter {
public:
    enum class Mode { Once, Endless };

    FifoWriter(const QString &path, QByteArray bytes, Mode mode = Mode::Once,
               std::chrono::milliseconds delay = {})
        : path_(QFile::encodeName(path)), bytes_(std::move(bytes)), mode_(mode) {
        std::signal(SIGPIPE, SIG_IGN);
        thread_ = std::thread([this, delay] { run(delay); });
    }
    ~FifoWriter() {
        stop_ = true;
        thread_.join();
    }
    FifoWriter(const FifoWriter &) = delete;
    FifoWriter &operator=(const FifoWriter &) = delete;

    // Bytes written so far.
    long long written() const { return written_; }

private:
    void run(std::chrono::milliseconds delay) {
        using namespace std::chrono_literals;
        std::this_thread::sleep_for(delay);
        const auto giveUp = std::chrono::steady_clock::now() + 20s;
        int fd = -1;
        // Without waiting: ENXIO while no reader has it open.
        while (!stop_ && (fd = ::open(path_.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0) {
            if (errno != ENXIO || std::chrono::steady_clock::now() > giveUp) {
                return;
            }
            std::this_thread::sleep_for(2ms);
        }
        if (fd < 0) {
            return;
        }
        qsizetype at = 0;
        while (!stop_ && !bytes_.isEmpty()) {
            const ssize_t done = ::write(fd, bytes_.constData() + at, bytes_.size() - at);
            if (done < 0 && errno == EAGAIN) {
                std::this_thread::sleep_for(1ms);
                continue;
            }
            if (done < 0 && errno != EINTR) {
                break; // EPIPE: the reader has gone
            }
            at += std::max<ssize_t>(done, 0);
            written_ += std::max<ssize_t>(done, 0);
            if (at == bytes_.size()) {
                if (mode_ == Mode::Once) {
                    break;
                }
                at = 0;
            }
        }
        ::close(fd);
    }

    const QByteArray path_;
    const QByteArray bytes_;
    const Mode mode_;
    std::atomic<bool> stop_{false};
    std::atomic<long long> written_{0};
    std::thread thread_;
};
