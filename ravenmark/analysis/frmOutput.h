#pragma once
// The Results window of the swing-cycle analysis: one row per symbol found, with its
// up and down leg counts. From a row the user charts the symbol over the analysed
// range (the chart window or the chart program, as Config\ChartSource says), adds a
// watch for it, or asks for a rerun on the closes already read. A fixed-size
// top-level window, shown modeless beside the Find the Swellix window.
#include "ravenmark/analysis/ChartRequest.h"
#include "ravenmark/analysis/fncUpdateGraph.h"
#include "platform/Forms.h"
#include <QString>
#include <optional>

class QListWidget;
class QPushButton;

namespace rk {

class frmOutput : public plat::Form {
    Q_OBJECT
public:
    frmOutput();

    // Sizes the window and lists the rows of the result text it was opened with.
    void Form_Load() override;

    void lstResults_Click();
    // Charts the selected row (double-click on a row or the picture button).
    void cmdGraph_Click();
    void cmdAddWatch_Click();
    // Lets the next Analyze walk the closes already read, and closes the window.
    void cmdRerun_Click();
    void cmdCancel_Click();

    // The chart of the selected row: its ticker over this window's own copy of the
    // analysed range. nullopt when no row is selected.
    std::optional<ChartRequest> chartRequest() const;
    ChartDateRange range() const { return range_; }

    QListWidget* lstResults = nullptr;
    QPushButton *cmdGraph = nullptr, *cmdAddWatch = nullptr, *cmdRerun = nullptr, *cmdCancel = nullptr;

private:
    ChartDateRange range_;
};

// Opens the results window afresh for a completed run: an open one is closed first,
// so the list shows this run and Add Watch starts disabled.
frmOutput* ShowSwellixResults(const QString& resultText, const ChartDateRange& range);

} // namespace rk
