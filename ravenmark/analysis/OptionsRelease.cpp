#include "ravenmark/analysis/OptionsRelease.h"
#include "ravenmark/analysis/OptionsPageModel.h"
#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <deque>
#include <memory>

namespace rk::OptionsRelease {

namespace {

// The queue, a child of the application: its timer runs a step whenever the event
// loop is free, while anything is left.
class Queue : public QObject {
public:
    explicit Queue(QObject* parent) : QObject(parent)
    {
        timer_.setSingleShot(true);
        timer_.setInterval(0);
        connect(&timer_, &QTimer::timeout, this, [this] {
            if (step()) timer_.start();
        });
    }
    ~Queue() override
    {
        // The application ends: what is left goes at once (the interfaces stay with the
        // accessibility layer, which deletes them as it goes).
        for (OptionsPageModel* m : pages_) delete m;
    }

    void addPage(OptionsPageModel* model)
    {
        pending_ += qsizetype(model->cells().size());
        pages_.push_back(model);
        timer_.start();
    }
    void addInterfaces(std::vector<QAccessible::Id> ids)
    {
        pending_ += qsizetype(ids.size());
        if (ids_.empty()) ids_ = std::move(ids);
        else ids_.insert(ids_.end(), ids.begin(), ids.end());
        timer_.start();
    }

    bool step()
    {
        int freed = 0;
        // The interfaces first: they read nothing of a page, but are of no use now.
        while (!ids_.empty() && freed < kMostPerStep) {
            QAccessible::deleteAccessibleInterface(ids_.back());
            ids_.pop_back();
            ++freed;
        }
        if (ids_.empty()) ids_.shrink_to_fit();
        while (!pages_.empty() && freed < kMostPerStep) {
            OptionsPageModel* m = pages_.front();
            const qsizetype before = qsizetype(m->cells().size());
            const bool empty = m->releaseSome(kMostPerStep - freed);
            freed += int(before - qsizetype(m->cells().size()));
            if (!empty) break;
            delete m;
            pages_.pop_front();
        }
        pending_ -= freed;
        if (freed > 0) {
            ++steps_;
            mostInOneStep_ = std::max(mostInOneStep_, freed);
        }
        return !ids_.empty() || !pages_.empty();
    }

    qsizetype pending_ = 0;
    int mostInOneStep_ = 0;
    qint64 steps_ = 0;

private:
    std::vector<QAccessible::Id> ids_;
    std::deque<OptionsPageModel*> pages_;
    QTimer timer_;
};

QPointer<Queue> gQueue;

Queue* queue()
{
    if (!gQueue) gQueue = new Queue(QCoreApplication::instance());
    return gQueue;
}

} // namespace

void addPage(OptionsPageModel* model)
{
    if (!model) return;
    model->setParent(nullptr);
    queue()->addPage(model);
}

void addInterfaces(std::vector<QAccessible::Id> ids)
{
    if (!ids.empty()) queue()->addInterfaces(std::move(ids));
}

qsizetype pending() { return gQueue ? gQueue->pending_ : 0; }
int mostInOneStep() { return gQueue ? gQueue->mostInOneStep_ : 0; }
qint64 steps() { return gQueue ? gQueue->steps_ : 0; }

} // namespace rk::OptionsRelease
