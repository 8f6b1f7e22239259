#pragma once
// A read-only device that makes its bytes as they are read, never holding them whole:
// stretches of text and runs of one byte repeated (a line of 100 MB costs nothing), and
// optionally a read that fails from a given offset on, as a disk or a network share
// can fail in the middle of a file.
#include <QByteArray>
#include <QIODevice>
#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

namespace testdevice {

class MadeDevice : public QIODevice {
public:
    MadeDevice& text(const QByteArray& t)
    {
        segments_.push_back({t, 0, t.size()});
        return *this;
    }
    MadeDevice& run(char c, qint64 n)
    {
        segments_.push_back({QByteArray(), c, n});
        return *this;
    }
    // Each read gives at most `n` bytes, as a slow device does.
    MadeDevice& atMost(qint64 n)
    {
        atMost_ = n;
        return *this;
    }
    // Every read from byte `offset` on fails.
    MadeDevice& failAt(qint64 offset)
    {
        failAt_ = offset;
        return *this;
    }
    // Runs at each read, before its bytes are made, with the bytes handed out so far:
    // what the reader's caller holds while it waits for its device.
    MadeDevice& onRead(std::function<void(qint64 delivered)> f)
    {
        onRead_ = std::move(f);
        return *this;
    }
    bool open() { return QIODevice::open(QIODevice::ReadOnly | QIODevice::Unbuffered); }
    bool isSequential() const override { return true; }
    qint64 delivered() const { return pos_; }       // bytes handed out
    qint64 largestRead() const { return largest_; } // the most bytes one read asked for

protected:
    qint64 readData(char* data, qint64 max) override
    {
        if (onRead_) onRead_(pos_);
        largest_ = std::max(largest_, max);
        if (atMost_ > 0) max = std::min(max, atMost_);
        if (failAt_ >= 0) {
            if (pos_ >= failAt_) {
                setErrorString("Input/output error");
                return -1;
            }
            max = std::min(max, failAt_ - pos_);
        }
        qint64 n = 0;
        while (n < max && segment_ < segments_.size()) {
            const Segment& p = segments_[segment_];
            const qint64 take = std::min(p.size - at_, max - n);
            if (p.bytes.isNull()) std::memset(data + n, p.fill, size_t(take));
            else std::memcpy(data + n, p.bytes.constData() + at_, size_t(take));
            n += take;
            at_ += take;
            if (at_ == p.size) {
                ++segment_;
                at_ = 0;
            }
        }
        pos_ += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    struct Segment {
        QByteArray bytes;   // null: `size` times `fill`
        char fill;
        qint64 size;
    };
    std::vector<Segment> segments_;
    std::function<void(qint64)> onRead_;
    size_t segment_ = 0;
    qint64 at_ = 0, pos_ = 0, largest_ = 0, failAt_ = -1, atMost_ = 0;
};

} // namespace testdevice
