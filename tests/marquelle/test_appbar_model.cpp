// The desktop toolbar's model, with no display: the edge a point proposes, the hit
// test, the drag's end, sizing, the auto-hide places and lock, the dock band and
// the stored record.
#include "marquelle/AppBarModel.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace mq;

namespace {

// A 1280 x 1024 screen with 16-pixel scroll bars and 1-pixel borders.
AppBarDesktop desk(BarRect workArea = {0, 0, 1280, 1024})
{
    // Only the work area varies between callers; the screen stays 1280 x 1024, so a work area
    // passed in may be smaller than the screen, as when another bar already holds a band at the
    // top.
    AppBarDesktop d;
    d.screen = {0, 0, 1280, 1024};
    d.workArea = workArea;
    return d;
}

// Each test gets a fresh model on the default desk and its own temporary folder. The model is
// given that folder's path, and OneAutoHiddenBarPerEdge builds further models on the same path so
// that they share it.
struct ModelFixture : ::testing::Test {
    QTemporaryDir locks;
    AppBarModel model {desk(), locks.path()};
    AppBarRecord& rec() { return model.record(); }
};

} // namespace

TEST_F(ModelFixture, DefaultsFollowTheScreen)
{
    // The floating maximum is the whole screen (1280 x 1024) and the docked maximum is half of it
    // (640 x 512), so these defaults follow the size given to desk().
    EXPECT_EQ(rec().Edge, abeFloat);
    EXPECT_EQ(rec().AllowedEdges, 31);
    EXPECT_EQ(rec().FloatMaxWidth, 1280);
    EXPECT_EQ(rec().FloatMaxHeight, 1024);
    EXPECT_EQ(rec().DockedMaxWidth, 640);
    EXPECT_EQ(rec().DockedMaxHeight, 512);
    EXPECT_EQ(rec().TopBottomHeight, 32);
    EXPECT_EQ(rec().AnimationTime, 400);
    EXPECT_EQ(rec().TaskbarButton, 2);
}

// ---- The edge a point proposes ------------------------------------------------------

TEST_F(ModelFixture, EdgeFromPoint)
{
    const int ticker = abaTop | abaBottom | abaFloat;
    struct Case {
        const char* what;
        int allowed;
        QPoint p;
        BarRect workArea;
        int expected;
    };
    const BarRect full {0, 0, 1280, 1024};
    // With the 16-pixel margin inside a full work area, y = 15 docks at the top and y = 16 still
    // floats; at the bottom, 1024 - 15 = 1009 docks. Which side a margin point goes to is decided
    // by triangles drawn from the corners, and a point exactly on a diagonal goes to the left or
    // right side.
    const Case cases[] = {
        {"inside the work area floats", ticker, {640, 500}, full, abeFloat},
        {"on the inner margin's line still floats", ticker, {640, 16}, full, abeFloat},
        {"the top margin docks at the top", ticker, {640, 15}, full, abeTop},
        {"the bottom margin docks at the bottom", ticker, {640, 1009}, full, abeBottom},
        {"the left margin is the left triangle: not allowed, floats", ticker, {5, 512}, full, abeFloat},
        {"the right margin floats", ticker, {1275, 512}, full, abeFloat},
        {"near the corner, just on the left triangle's side", ticker, {5, 5}, full, abeFloat},
        {"near the corner, on the top triangle's side", ticker, {100, 2}, full, abeTop},
        {"all allowed: the left margin docks left", abaAll, {5, 512}, full, abeLeft},
        {"all allowed: the right margin docks right", abaAll, {1275, 512}, full, abeRight},
        {"a point on the diagonal goes to the side", abaAll, {0, 0}, full, abeLeft},
        {"a point on the other diagonal goes to the side", abaAll, {1280, 1024}, full, abeRight},
        {"no floating: a point inside docks by its triangle", abaTop | abaBottom, {640, 500}, full, abeTop},
        {"no floating, not allowed: the current edge", abaTop | abaBottom, {5, 512}, full, abeBottom},
        {"floating alone: always floats", abaFloat, {640, 2}, full, abeFloat},
        {"a bar at the top moves the margin down", ticker, {640, 30}, {0, 24, 1280, 1024}, abeTop},
        {"below that margin it floats", ticker, {640, 41}, {0, 24, 1280, 1024}, abeFloat},
        {"beyond the screen, above", ticker, {640, -40}, full, abeTop},
        {"coordinates past 32767 are whole", abaAll, {79990, 512}, {0, 0, 80000, 1024}, abeRight},
    };
    // Every case starts from abeBottom, which is why the case with no floating and a disallowed
    // left edge returns abeBottom: the model keeps the current edge when the proposed one is not
    // allowed.
    for (const Case& c : cases) {
        AppBarDesktop d = desk(c.workArea);
        // The case with coordinates past 32767 also needs a screen 80000 wide, or its work area
        // would reach past the screen.
        if (c.workArea.right == 80000) d.screen = {0, 0, 80000, 1024};
        model.setDesktop(d);
        rec().Edge = abeBottom;
        EXPECT_EQ(model.edgeFromPoint(c.allowed, c.p), c.expected) << c.what;
    }
}

TEST_F(ModelFixture, ControlKeepsTheBarFloatingWhenFloatingIsAllowed)
{
    rec().AllowedEdges = abaTop | abaBottom | abaFloat;
    // At (640, 5) the point lies in the top margin, so without Control the top is proposed. With
    // Control the bar stays floating, but only while floating is allowed; with top and bottom
    // only, Control is ignored.
    EXPECT_EQ(model.proposedEdge({640, 5}, false), abeTop);
    EXPECT_EQ(model.proposedEdge({640, 5}, true), abeFloat);
    rec().AllowedEdges = abaTop | abaBottom;
    EXPECT_EQ(model.proposedEdge({640, 5}, true), abeTop);
}

// ---- Hit test ---------------------------------------------------------------------------

TEST_F(ModelFixture, HitTestOfAFloatingBarFollowsItsSteps)
{
    // Columns: steps (w, h) = (1, 1), (1, 0), (0, 1), (0, 0).
    struct Row {
        int ht;
        int expected[4];
    };
    const Row rows[] = {
        {htLeft, {htLeft, htLeft, htBorder, htBorder}},
        {htRight, {htRight, htRight, htBorder, htBorder}},
        {htTop, {htTop, htBorder, htTop, htBorder}},
        {htBottom, {htBottom, htBorder, htBottom, htBorder}},
        {htTopLeft, {htTopLeft, htLeft, htTop, htBorder}},
        {htTopRight, {htTopRight, htRight, htTop, htBorder}},
        {htBottomLeft, {htBottomLeft, htLeft, htBottom, htBorder}},
        {htBottomRight, {htBottomRight, htRight, htBottom, htBorder}},
        {htClient, {htClient, htClient, htClient, htClient}},
    };
    // A zero width step turns the left and right sides into plain border, and a zero height step
    // does the same to the top and bottom. A corner falls back to whichever of its two sides can
    // still size, or to border when neither can.
    const int steps[4][2] = {{1, 1}, {1, 0}, {0, 1}, {0, 0}};
    rec().Edge = abeFloat;
    for (const Row& r : rows)
        for (int i = 0; i < 4; ++i) {
            rec().WidthStep = steps[i][0];
            rec().HeightStep = steps[i][1];
            // hitTest takes the raw hit code, the point, the client rectangle and whether the
            // primary button is down; here the button is up, so only the steps decide.
            EXPECT_EQ(model.hitTest(r.ht, {10, 10}, {0, 0, 100, 30}, false), r.expected[i])
                << "ht " << r.ht << " steps " << steps[i][0] << "," << steps[i][1];
        }
}

TEST_F(ModelFixture, ThePrimaryButtonInTheClientAreaMovesTheBar)
{
    // With the primary button down, a press in the client area is reported as the caption, so the
    // window system moves the bar as if its title had been grabbed.
    EXPECT_EQ(model.hitTest(htClient, {10, 10}, {0, 0, 100, 30}, true), htCaption);
    EXPECT_EQ(model.hitTest(htClient, {10, 10}, {0, 0, 100, 30}, false), htClient);
    // A border stays a border: the press sizes there.
    EXPECT_EQ(model.hitTest(htLeft, {0, 10}, {0, 0, 100, 30}, true), htLeft);
}

TEST_F(ModelFixture, ADockedBarSizesOnlyAtItsInnerSide)
{
    struct Case {
        int edge;
        BarRect client;
        QPoint p;
        int ht;
        int expected;
    };
    // A docked bar sizes only on the side facing the desktop: the bottom of a top bar (0..32), the
    // top of a bottom bar (992..1024), and the inner side of a left or right bar. The outer side,
    // the two ends and every corner answer htBorder.
    const Case cases[] = {
        {abeTop, {0, 0, 1280, 32}, {640, 33}, htBottom, htBottom},
        {abeTop, {0, 0, 1280, 32}, {640, 0}, htTop, htBorder},
        {abeTop, {0, 0, 1280, 32}, {0, 10}, htLeft, htBorder},
        {abeTop, {0, 0, 1280, 32}, {1279, 10}, htRight, htBorder},
        {abeBottom, {0, 992, 1280, 1024}, {640, 991}, htTop, htTop},
        {abeBottom, {0, 992, 1280, 1024}, {640, 1023}, htBottom, htBorder},
        {abeLeft, {0, 0, 32, 1024}, {33, 500}, htRight, htRight},
        {abeLeft, {0, 0, 32, 1024}, {0, 500}, htLeft, htBorder},
        {abeRight, {1248, 0, 1280, 1024}, {1247, 500}, htLeft, htLeft},
        {abeRight, {1248, 0, 1280, 1024}, {1279, 500}, htRight, htBorder},
        // A corner of a docked bar is no sizing place either.
        {abeTop, {0, 0, 1280, 32}, {640, 20}, htBottomLeft, htBorder},
    };
    for (const Case& c : cases) {
        rec().Edge = c.edge;
        EXPECT_EQ(model.hitTest(c.ht, c.p, c.client, false), c.expected) << "edge " << c.edge << " ht " << c.ht;
    }
    // Without a step across the bar, none of its sides sizes.
    rec().Edge = abeTop;
    // A top bar is sized across its height, so with HeightStep 0 even its inner bottom side stops
    // sizing.
    rec().HeightStep = 0;
    EXPECT_EQ(model.hitTest(htBottom, {640, 33}, {0, 0, 1280, 32}, false), htBorder);
    rec().Edge = abeLeft;
    // For a left bar it is the width step that counts; HeightStep is set back to 1 so that only
    // WidthStep 0 blocks the right side.
    rec().WidthStep = 0;
    rec().HeightStep = 1;
    EXPECT_EQ(model.hitTest(htRight, {33, 500}, {0, 0, 32, 1024}, false), htBorder);
}

// ---- Dragging ---------------------------------------------------------------------------

TEST_F(ModelFixture, DraggingIntoTheTopMarginDocksThereAndEndsDocked)
{
    rec().AllowedEdges = abaTop | abaBottom | abaFloat;
    rec().setFloatRect({100, 400, 894, 430});
    model.setAppBarState(abeFloat);
    model.dragBegin();
    EXPECT_EQ(model.edge(), abeFloat);
    // The rectangle passed in is ignored once the top is proposed: the returned rectangle is the
    // full-width top band, 1280 wide and TopBottomHeight (32) high.
    const BarRect r = model.dragMove({640, 5}, false, {100, 0, 894, 30});
    EXPECT_EQ(r, (BarRect {0, 0, 1280, 32}));
    // While the drag lasts, edge() reports the drag's proposal while the stored record keeps
    // abeFloat; the record changes only in dragEnd.
    EXPECT_EQ(model.edge(), abeTop);   // the drag's proposal while it lasts
    EXPECT_EQ(rec().Edge, abeFloat);
    // dragEnd commits the proposal to the record and returns a placement that reserves a 32-pixel
    // band at the top.
    const AppBarPlacement p = model.dragEnd(r);
    EXPECT_EQ(rec().Edge, abeTop);
    // After the drag, dragEdge is back to abeUnknown, so edge() again reads the stored record.
    EXPECT_EQ(model.dragEdge(), abeUnknown);
    EXPECT_TRUE(p.docked);
    EXPECT_EQ(p.rect, (BarRect {0, 0, 1280, 32}));
    EXPECT_EQ(p.reserveEdge, abeTop);
    EXPECT_EQ(p.reserveThickness, 32);
    // Docking leaves the floating place as it was.
    EXPECT_EQ(rec().floatRect(), (BarRect {100, 400, 894, 430}));
}

TEST_F(ModelFixture, DragEnds)
{
    struct Case {
        const char* what;
        int from;
        QPoint to;
        bool control;
        BarRect end;        // the window's rectangle at the end
        int edge;
        BarRect floatRect;
        int topBottomHeight;
    };
    const BarRect oldFloat {100, 400, 894, 430};
    // For the sized bottom bar, the end rectangle 984..1024 gives a stored thickness of 1024 - 984
    // = 40. A floating bar that ends docked keeps the default 32 and its old floating place,
    // because only a bar that was already docked stores its thickness.
    const Case cases[] = {
        {"a floating bar moved: its new place is the floating place", abeFloat, {640, 500}, false,
         {300, 500, 1094, 530}, abeFloat, {300, 500, 1094, 530}, 32},
        {"a docked bar sized at the edge: its thickness is stored", abeTop, {640, 5}, false, {0, 0, 1280, 45},
         abeTop, oldFloat, 45},
        {"a bottom bar sized: its thickness is stored", abeBottom, {640, 1020}, false, {0, 984, 1280, 1024},
         abeBottom, oldFloat, 40},
        {"a floating bar that ends docked keeps its thickness and floating place", abeFloat, {640, 1020}, false,
         {0, 992, 1280, 1024}, abeBottom, oldFloat, 32},
        {"Control keeps a bar dragged to the margin floating", abeFloat, {640, 5}, true, {250, 5, 1044, 35},
         abeFloat, {250, 5, 1044, 35}, 32},
    };
    // A new model and its own temporary folder are made for each case, so no edge, floating place
    // or auto-hide hold is carried from one case to the next.
    for (const Case& c : cases) {
        QTemporaryDir dir;
        AppBarModel m(desk(), dir.path());
        m.record().setFloatRect(oldFloat);
        m.record().AllowedEdges = abaTop | abaBottom | abaFloat;
        m.setAppBarState(c.from);
        m.dragBegin();
        m.dragMove(c.to, c.control, c.end);
        m.dragEnd(c.end);
        EXPECT_EQ(m.record().Edge, c.edge) << c.what;
        EXPECT_EQ(m.record().floatRect(), c.floatRect) << c.what;
        EXPECT_EQ(m.record().TopBottomHeight, c.topBottomHeight) << c.what;
    }
}

// The window manager moved the floating bar by its frame (the caption): the bar
// hears of the move only at its end, and the mouse's place then decides as in a
// drag of its own.
TEST_F(ModelFixture, AMoveByTheFrameEndingInAMarginDocksAsADragDoes)
{
    struct Case {
        const char* what;
        QPoint mouse;
        bool control;
        int edge;           // the state after the move
        bool placed;
    };
    const BarRect before {33, 193, 827, 209};
    // The window manager left the window at y = 0, which lies in the top margin, while the mouse
    // point of each case decides the edge.
    const BarRect moved {539, 0, 1333, 16};   // where the manager left the window
    const Case cases[] = {
        {"the top margin: docked at the top", {640, 5}, false, abeTop, true},
        {"beyond the top of the work area", {640, 0}, false, abeTop, true},
        {"the bottom margin: docked at the bottom", {640, 1020}, false, abeBottom, true},
        {"the middle: floating at its new place", {640, 500}, false, abeFloat, false},
        {"Control in the top margin: floating", {640, 5}, true, abeFloat, false},
        {"the left margin, an edge not allowed: floating", {3, 512}, false, abeFloat, false},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        AppBarModel m(desk(), dir.path());
        m.record().AllowedEdges = abaTop | abaBottom | abaFloat;
        m.record().setFloatRect(before);
        m.setAppBarState(abeFloat);
        // The floating place is overwritten with the moved rectangle to match what the bar records
        // during the manager's move. The place before the move is passed separately, because a bar
        // that ends docked gets that earlier place back as its floating place.
        m.record().setFloatRect(moved);   // the bar follows the manager's moves
        // frameMoveEnd returns a placement only when the bar ends docked. When it stays floating
        // the result is empty and the moved rectangle remains its floating place.
        const auto p = m.frameMoveEnd(c.mouse, c.control, moved, before);
        EXPECT_EQ(p.has_value(), c.placed) << c.what;
        EXPECT_EQ(m.record().Edge, c.edge) << c.what;
        EXPECT_EQ(m.dragEdge(), abeUnknown) << c.what;
        if (c.placed) {
            EXPECT_TRUE(p->docked) << c.what;
            EXPECT_EQ(p->rect, c.edge == abeTop ? (BarRect {0, 0, 1280, 32}) : (BarRect {0, 992, 1280, 1024}))
                << c.what;
            EXPECT_EQ(p->reserveThickness, 32) << c.what;
            // Docked, its floating place is the one it had before the move.
            EXPECT_EQ(m.record().floatRect(), before) << c.what;
        } else {
            EXPECT_EQ(m.record().floatRect(), moved) << c.what;
        }
    }
    // A docked bar is no frame's to move.
    rec().AllowedEdges = abaTop | abaBottom | abaFloat;
    model.setAppBarState(abeBottom);
    // From a docked state there is no frame move to finish, so the result is empty and the edge is
    // unchanged even though the mouse is in the top margin.
    EXPECT_FALSE(model.frameMoveEnd({640, 5}, false, moved, before));
    EXPECT_EQ(rec().Edge, abeBottom);
}

TEST_F(ModelFixture, LeavingAnEdgeHangsTheFloatingRectangleFromTheMouse)
{
    rec().setFloatRect({100, 400, 894, 430});
    model.setAppBarState(abeTop);
    model.dragBegin();
    // The 794 x 30 floating size hangs from the mouse, centred across it: left = 640 - 794 / 2 =
    // 243, right = 243 + 794 = 1037, with the top at the mouse's y of 500 and the bottom at 530.
    const BarRect r = model.dragMove({640, 500}, false, {0, 470, 1280, 502});
    EXPECT_EQ(r, (BarRect {243, 500, 1037, 530}));
    EXPECT_EQ(model.edge(), abeFloat);
    model.dragEnd(r);
    EXPECT_EQ(rec().Edge, abeFloat);
    EXPECT_EQ(rec().floatRect(), r);
}

TEST_F(ModelFixture, AnOverWideRectangleLeavingAnEdgeKeepsTheOldFloatingSize)
{
    rec().setFloatRect({100, 400, 894, 430});
    const struct {
        BarRect end;
        BarRect expected;
    } cases[] = {
        {{0, 300, 1280, 332}, {0, 300, 794, 330}},          // as wide as the work area
        {{20, 0, 60, 1024}, {20, 0, 814, 30}},              // as high as it
        {{20, 300, 1279, 332}, {20, 300, 1279, 332}},       // narrower: kept as it is
    };
    // When the end rectangle is as wide or as high as the work area, which is a docked band's
    // shape, the old 794 x 30 size is placed at the end rectangle's top-left corner. The 1279-wide
    // rectangle is narrower than the work area and is kept whole.
    for (const auto& c : cases) {
        rec().setFloatRect({100, 400, 894, 430});
        model.setAppBarState(abeTop);
        model.dragBegin();
        model.dragMove({640, 500}, false, c.end);   // floating proposed
        model.dragEnd(c.end);
        EXPECT_EQ(rec().floatRect(), c.expected);
    }
}

// ---- Sizing -----------------------------------------------------------------------------

TEST_F(ModelFixture, SizingRoundsToTheStepsFromTheMinimum)
{
    struct Case {
        int minW, step, side;
        BarRect in;
        BarRect expected;
    };
    // Widths are rounded to the minimum plus a whole number of steps, with a half step rounding
    // up. Left side, minimum 5: width 124 becomes 125 = 5 + 12 x 10, so the left edge moves from
    // 100 to 99. Top-left: 34 becomes 30, so the left edge moves from 100 to 104. Width 900 is cut
    // to FloatMaxWidth 600, so the right edge is 700.
    const Case cases[] = {
        {0, 10, wmszRight, {100, 100, 134, 130}, {100, 100, 130, 130}},    // 34 -> 30
        {0, 10, wmszRight, {100, 100, 135, 130}, {100, 100, 140, 130}},    // 35 -> 40 (half rounds up)
        {5, 10, wmszRight, {100, 100, 114, 130}, {100, 100, 115, 130}},    // 5 + 10k
        {5, 10, wmszLeft, {100, 100, 224, 130}, {99, 100, 224, 130}},      // left moves, right stays
        {0, 10, wmszTopLeft, {100, 100, 134, 126}, {104, 100, 134, 126}},  // height step 1 keeps 26
        {0, 0, wmszRight, {100, 100, 137, 130}, {100, 100, 137, 130}},     // no step: as it is
        {0, 10, wmszRight, {100, 100, 1000, 130}, {100, 100, 700, 130}},   // the largest floating width
    };
    // Each case restores a floating bar with FloatMaxWidth 600 and HeightStep 1, so only the width
    // rule of the case is tested.
    for (const Case& c : cases) {
        rec().Edge = abeFloat;
        rec().FloatMinWidth = c.minW;
        rec().FloatMaxWidth = 600;
        rec().WidthStep = c.step;
        rec().HeightStep = 1;
        EXPECT_EQ(model.sizing(c.side, c.in), c.expected) << "min " << c.minW << " step " << c.step << " side " << c.side;
    }
}

TEST_F(ModelFixture, SizeLimitsOfEachState)
{
    rec().FloatMinWidth = 50, rec().FloatMaxWidth = 600, rec().FloatMaxHeight = 200;
    rec().DockedMinHeight = 20, rec().DockedMaxHeight = 100, rec().DockedMaxWidth = 300;
    rec().Edge = abeFloat;
    // Floating limits come from the Float fields; the minimum height is 0 because FloatMinHeight
    // is left at its default in this fixture.
    EXPECT_EQ(model.sizeLimits().max, QSize(600, 200));
    EXPECT_EQ(model.sizeLimits().min, QSize(50, 0));
    rec().Edge = abeTop;
    // A top bar may span the whole screen's width (1280) and is capped across by DockedMaxHeight.
    // A left bar gets the reverse: DockedMaxWidth across and the screen's height (1024) down.
    EXPECT_EQ(model.sizeLimits().max, QSize(1280, 100));
    EXPECT_EQ(model.sizeLimits().min, QSize(0, 20));
    rec().Edge = abeLeft;
    EXPECT_EQ(model.sizeLimits().max, QSize(300, 1024));
    // A docked top bar sized beyond its largest height stops there.
    rec().Edge = abeTop;
    // Sizing a docked top bar at its bottom clamps 150 to DockedMaxHeight 100.
    EXPECT_EQ(model.sizing(wmszBottom, {0, 0, 1280, 150}), (BarRect {0, 0, 1280, 100}));
}

// ---- Placement, the dock band and auto-hide ------------------------------------------------

TEST_F(ModelFixture, TheDockBandLiesBelowAnotherBarAndIgnoresTheWorkArea)
{
    AppBarDesktop d = desk({0, 24, 1280, 1024});
    // The reserved list holds the bands other bars keep at each edge: 24 pixels at the top and 40
    // at the bottom.
    d.reserved = {{abeTop, 24}, {abeBottom, 40}};
    model.setDesktop(d);
    // The band starts below the other bar's 24 pixels, whatever the work area says, and is 32
    // high: 24..56. Its reservation is measured from the screen's edge, so it covers both bars
    // (56).
    AppBarPlacement p = model.setAppBarState(abeTop);
    EXPECT_EQ(p.rect, (BarRect {0, 24, 1280, 56}));
    EXPECT_EQ(p.reserveThickness, 56);   // from the screen's top edge
    EXPECT_EQ(p.reserveStart, 0);
    EXPECT_EQ(p.reserveEnd, 1280);
    // The work area now holds this bar's band too: placing again stays put.
    d.workArea = {0, 56, 1280, 984};
    model.setDesktop(d);
    p = model.updateBar();
    EXPECT_EQ(p.rect, (BarRect {0, 24, 1280, 56}));
    // At the bottom the band sits above the other bar's 40 pixels: 1024 - 40 = 984, and 984 - 32 =
    // 952. The reservation from the screen's bottom is 40 + 32 = 72.
    p = model.setAppBarState(abeBottom);
    EXPECT_EQ(p.rect, (BarRect {0, 952, 1280, 984}));
    EXPECT_EQ(p.reserveThickness, 72);
}

TEST_F(ModelFixture, PlacementsOfEachState)
{
    rec().setFloatRect({10, 20, 804, 50});
    rec().TaskbarButton = 2;
    // TaskbarButton 2 gives a floating bar a decorated window with a taskbar button, and the
    // docked left bar an undecorated one without a button that slides into place.
    AppBarPlacement p = model.setAppBarState(abeFloat);
    EXPECT_TRUE(p.placeWindow);
    EXPECT_FALSE(p.docked);
    EXPECT_EQ(p.rect, (BarRect {10, 20, 804, 50}));
    EXPECT_EQ(p.reserveEdge, abeUnknown);
    EXPECT_TRUE(p.decorated);
    EXPECT_TRUE(p.topmost);
    EXPECT_EQ(p.taskbarButton, std::optional<bool>(true));

    p = model.setAppBarState(abeLeft);
    EXPECT_EQ(p.rect, (BarRect {0, 0, 32, 1024}));
    EXPECT_FALSE(p.decorated);
    EXPECT_EQ(p.taskbarButton, std::optional<bool>(false));
    EXPECT_TRUE(p.slide);

    // abeUnknown unregisters the bar: nothing is placed or reserved, and the taskbar button is
    // left alone (nullopt).
    p = model.setAppBarState(abeUnknown);
    EXPECT_FALSE(p.registered);
    EXPECT_FALSE(p.placeWindow);
    EXPECT_EQ(p.taskbarButton, std::nullopt);
    EXPECT_EQ(p.reserveEdge, abeUnknown);

    // With TaskbarButton 1 even a floating bar gets no taskbar button.
    rec().TaskbarButton = 1;
    EXPECT_EQ(model.setAppBarState(abeFloat).taskbarButton, std::optional<bool>(false));
}

TEST_F(ModelFixture, AFullScreenProgramLowersAnAlwaysOnTopBarUntilItGoes)
{
    model.setAppBarState(abeTop);
    // A full-screen program lowers an always-on-top bar and takes away its topmost flag, and the
    // bar keeps its edge; when the program goes, the topmost flag comes back. A bar that is not
    // always on top is neither raised nor lowered.
    AppBarPlacement p = model.fullScreenApp(true);
    EXPECT_TRUE(p.lowered);
    EXPECT_FALSE(p.topmost);
    EXPECT_EQ(p.edge, abeTop);
    p = model.fullScreenApp(false);
    EXPECT_TRUE(p.topmost);
    EXPECT_FALSE(p.lowered);
    rec().AlwaysOnTop = false;
    p = model.fullScreenApp(true);
    EXPECT_FALSE(p.topmost);
    EXPECT_FALSE(p.lowered);
}

TEST_F(ModelFixture, AnotherClientsChangeMovesADockedBarOnly)
{
    model.setAppBarState(abeFloat);
    // A floating bar reserves nothing, so a change by another client needs no new placement.
    EXPECT_FALSE(model.positionChanged());
    model.setAppBarState(abeTop);
    AppBarDesktop d = desk();
    d.reserved = {{abeTop, 30}};
    model.setDesktop(d);
    // The new top band starts under the other client's 30 pixels: 30..62. An auto-hidden bar
    // reserves nothing and is not moved either.
    const auto p = model.positionChanged();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->rect, (BarRect {0, 30, 1280, 62}));
    rec().AutoHide = true;
    EXPECT_FALSE(model.positionChanged());
}

TEST_F(ModelFixture, AutoHidePlacesAtEachEdge)
{
    struct Case {
        int edge;
        BarRect shown, hidden;
    };
    const Case cases[] = {
        {abeLeft, {0, 0, 32, 1024}, {-30, 0, 2, 1024}},
        {abeTop, {0, 0, 1280, 32}, {0, -30, 1280, 2}},
        {abeRight, {1248, 0, 1280, 1024}, {1278, 0, 1310, 1024}},
        {abeBottom, {0, 992, 1280, 1024}, {0, 1022, 1280, 1054}},
    };
    // Each hidden rectangle moves the shown one out by its thickness minus 2 pixels, leaving a
    // 2-pixel strip on screen. At the bottom, 992 + 30 = 1022 and 1024 + 30 = 1054.
    rec().AutoHide = true;
    for (const Case& c : cases) {
        AppBarPlacement p = model.setAppBarState(c.edge);
        EXPECT_TRUE(p.refusal.isEmpty());
        EXPECT_EQ(p.reserveThickness, 0) << "an auto-hidden bar reserves nothing";
        EXPECT_EQ(p.rect, c.hidden) << c.edge;
        BarRect r = c.hidden;
        // adjustForAutoHide rewrites the rectangle in place between its shown and hidden forms.
        // With AutoHide off it returns false and leaves the rectangle untouched.
        ASSERT_TRUE(model.adjustForAutoHide(true, r));
        EXPECT_EQ(r, c.shown) << c.edge;
        ASSERT_TRUE(model.adjustForAutoHide(false, r));
        EXPECT_EQ(r, c.hidden) << c.edge;
    }
    rec().AutoHide = false;
    BarRect r {0, 0, 10, 10};
    EXPECT_FALSE(model.adjustForAutoHide(true, r));
    EXPECT_EQ(r, (BarRect {0, 0, 10, 10}));
}

TEST_F(ModelFixture, AnAutoHiddenBarSlidesOutAndBackIn)
{
    rec().AutoHide = true;
    const BarRect hidden = model.setAppBarState(abeBottom).rect;
    EXPECT_FALSE(model.revealed());
    // showAutoHidden returns the rectangle to slide to, and afterwards revealed() tells whether
    // the bar is out. It returns nothing when the bar is not auto-hidden.
    const auto out = model.showAutoHidden(true, hidden);
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, (BarRect {0, 992, 1280, 1024}));
    EXPECT_TRUE(model.revealed());
    // Re-placed while out, it stays out.
    EXPECT_EQ(model.updateBar().rect, *out);
    // The timer: the mouse near the bar (within twice the double-click area) keeps it.
    EXPECT_FALSE(model.autoHideTimerHides({640, 985}, *out, false));
    // The shown bar's top is 992, so y = 985 is close enough to keep it out while y = 983 lets the
    // timer hide it. An active bar is never hidden by the timer, however far away the mouse is.
    EXPECT_TRUE(model.autoHideTimerHides({640, 983}, *out, false));
    EXPECT_FALSE(model.autoHideTimerHides({640, 500}, *out, true)) << "the active bar stays out";
    const auto in = model.showAutoHidden(false, *out);
    ASSERT_TRUE(in);
    EXPECT_EQ(*in, hidden);
    EXPECT_FALSE(model.revealed());

    rec().AutoHide = false;
    model.setAppBarState(abeBottom);
    EXPECT_FALSE(model.showAutoHidden(true, {0, 992, 1280, 1024}));
}

TEST_F(ModelFixture, OneAutoHiddenBarPerEdge)
{
    rec().AutoHide = true;
    EXPECT_TRUE(model.setAppBarState(abeBottom).refusal.isEmpty());
    EXPECT_EQ(model.autoHideEdgeHeld(), abeBottom);
    // Placing again at the same edge keeps it.
    EXPECT_TRUE(model.updateBar().refusal.isEmpty());

    // This second model uses the fixture's folder, so it sees that the first model already holds
    // the bottom edge. The refusal clears its AutoHide and docks it as a normal 32-pixel bar.
    AppBarModel other(desk(), locks.path());
    other.record().AutoHide = true;
    const AppBarPlacement p = other.setAppBarState(abeBottom);
    EXPECT_EQ(p.refusal, QStringLiteral("There is already an auto hidden window on this edge.\n"
                                        "Only one auto hidden window is allowed on each edge."));
    EXPECT_FALSE(other.record().AutoHide);
    EXPECT_EQ(p.rect, (BarRect {0, 992, 1280, 1024})) << "then a normal docked bar";
    EXPECT_EQ(p.reserveThickness, 32);
    // Another edge is free.
    other.record().AutoHide = true;
    EXPECT_TRUE(other.setAppBarState(abeTop).refusal.isEmpty());
    // The first bar leaves its edge: the edge is free again.
    model.setAppBarState(abeFloat);
    EXPECT_EQ(model.autoHideEdgeHeld(), abeUnknown);
    AppBarModel third(desk(), locks.path());
    third.record().AutoHide = true;
    EXPECT_TRUE(third.setAppBarState(abeBottom).refusal.isEmpty());
}

TEST(AppBarSlide, StepsGoFromOldToNewInTheTime)
{
    const BarRect from {0, 1022, 1280, 1054}, to {0, 992, 1280, 1024};
    // Each step is the straight-line mix of the two rectangles at elapsed / total time. Halfway,
    // the top is 1022 - 30 / 2 = 1007. At 399 of 400 the move is 30 x 399 / 400 = 29.925, kept as
    // 29, so the top is 993. Times at or past the total give the target.
    EXPECT_EQ(AppBarModel::slideStep(from, to, 0, 400), from);
    EXPECT_EQ(AppBarModel::slideStep(from, to, 200, 400), (BarRect {0, 1007, 1280, 1039}));
    EXPECT_EQ(AppBarModel::slideStep(from, to, 399, 400).top, 993);
    EXPECT_EQ(AppBarModel::slideStep(from, to, 400, 400), to);
    EXPECT_EQ(AppBarModel::slideStep(from, to, 9000, 400), to);
    // Width and height change along.
    EXPECT_EQ(AppBarModel::slideStep({0, 0, 100, 10}, {0, 0, 300, 30}, 100, 400), (BarRect {0, 0, 150, 15}));
}

// ---- The stored record ------------------------------------------------------------------------

namespace {

// Every field differs from its default, so a round trip that lost or swapped any field would no
// longer compare equal.
AppBarRecord everyFieldSet()
{
    AppBarRecord r;
    r.Edge = abeBottom;
    r.AllowedEdges = 12;
    r.AutoHide = true;
    r.AlwaysOnTop = false;
    r.Animate = false;
    r.AnimationTime = 250;
    r.WidthStep = 3;
    r.HeightStep = 4;
    r.LeftRightWidth = 40;
    r.TopBottomHeight = 44;
    r.FloatLeft = -300, r.FloatTop = 12, r.FloatRight = 500, r.FloatBottom = 42;
    r.FloatMinWidth = 5, r.FloatMinHeight = 6, r.FloatMaxWidth = 600, r.FloatMaxHeight = 200;
    r.DockedMinWidth = 7, r.DockedMinHeight = 8, r.DockedMaxWidth = 640, r.DockedMaxHeight = 512;
    r.TaskbarButton = 1;
    return r;
}

// Decoding checks each stored size and the floating rectangle against this screen's 1280 x 1024.
const BarRect kScreen {0, 0, 1280, 1024};

} // namespace

TEST(AppBarRecordCodec, RoundTripsEveryFieldIn90Bytes)
{
    const AppBarRecord r = everyFieldSet();
    const QByteArray b = encodeAppBarRecord(r);
    // The record is a fixed 90 bytes. The stored -300 at offset 40 shows its 32-bit fields are
    // little-endian, and the booleans take two bytes each.
    ASSERT_EQ(b.size(), 90);
    EXPECT_EQ(b.mid(0, 4), QByteArray::fromHex("5a000000"));
    EXPECT_EQ(b.mid(4, 4), QByteArray::fromHex("03000000"));
    EXPECT_EQ(b.mid(12, 8), QByteArray::fromHex("ffff000000000000"));   // AutoHide, two false, padding
    EXPECT_EQ(b.mid(40, 4), QByteArray::fromHex("d4feffff"));           // -300
    // TaskbarButton takes the last two bytes, so only its low 16 bits survive: 0x10002 reads back
    // as 2.
    EXPECT_EQ(b.mid(88, 2), QByteArray::fromHex("0100"));
    const auto back = decodeAppBarRecord(b, kScreen);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, r);
    const auto defaults = AppBarRecord::defaults({1280, 1024});
    EXPECT_EQ(decodeAppBarRecord(encodeAppBarRecord(defaults), kScreen), defaults);
}

TEST(AppBarRecordCodec, TaskbarButtonKeepsItsLow16Bits)
{
    AppBarRecord r = AppBarRecord::defaults({1280, 1024});
    r.TaskbarButton = 0x10002;
    const auto back = decodeAppBarRecord(encodeAppBarRecord(r), kScreen);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->TaskbarButton, 2);
}

TEST(AppBarRecordCodec, RefusesRecordsOutOfRange)
{
    struct Case {
        const char* what;
        void (*spoil)(AppBarRecord&);
    };
    const Case cases[] = {
        {"edge 6", [](AppBarRecord& r) { r.Edge = 6; }},
        {"edge -1", [](AppBarRecord& r) { r.Edge = -1; }},
        {"AnimationTime 0", [](AppBarRecord& r) { r.AnimationTime = 0; }},
        {"AnimationTime negative", [](AppBarRecord& r) { r.AnimationTime = -400; }},
        {"negative width step", [](AppBarRecord& r) { r.WidthStep = -1; }},
        {"negative docked height", [](AppBarRecord& r) { r.TopBottomHeight = -32; }},
        {"negative side width", [](AppBarRecord& r) { r.LeftRightWidth = -1; }},
        {"negative floating minimum", [](AppBarRecord& r) { r.FloatMinHeight = -1; }},
        {"negative floating maximum", [](AppBarRecord& r) { r.FloatMaxWidth = -600; }},
        {"negative docked maximum", [](AppBarRecord& r) { r.DockedMaxHeight = -1; }},
        {"negative docked minimum", [](AppBarRecord& r) { r.DockedMinWidth = -1; }},
        {"floating rectangle turned over", [](AppBarRecord& r) { r.FloatRight = r.FloatLeft - 1; }},
        {"floating rectangle too wide for an int",
         [](AppBarRecord& r) { r.FloatLeft = -2000000000, r.FloatRight = 2000000000; }},
    };
    // Each case spoils one field of an otherwise valid record; decoding must then return nothing
    // rather than a record.
    for (const Case& c : cases) {
        AppBarRecord r = everyFieldSet();
        c.spoil(r);
        EXPECT_FALSE(decodeAppBarRecord(encodeAppBarRecord(r), kScreen)) << c.what;
    }
    // Edge 4 and 0 are states, AnimationTime 1 a time.
    AppBarRecord r = everyFieldSet();
    // abeUnknown and abeLeft are accepted edge values, and AnimationTime 1 is the smallest time
    // accepted, since 0 and negatives are refused.
    r.Edge = abeUnknown;
    r.AnimationTime = 1;
    EXPECT_TRUE(decodeAppBarRecord(encodeAppBarRecord(r), kScreen));
    r.Edge = abeLeft;
    EXPECT_TRUE(decodeAppBarRecord(encodeAppBarRecord(r), kScreen));
    // Another size.
    const QByteArray good = encodeAppBarRecord(everyFieldSet());
    // A record one byte short, one byte long, or empty is refused by its size alone.
    EXPECT_FALSE(decodeAppBarRecord(good.left(89), kScreen));
    EXPECT_FALSE(decodeAppBarRecord(good + '\0', kScreen));
    EXPECT_FALSE(decodeAppBarRecord({}, kScreen));
}

// A stored size the screen cannot hold is refused like a bad edge: a docked band of
// 2147483647 pixels would reserve half the screen and put the bar far above it.
TEST(AppBarRecordCodec, RefusesSizesThatDoNotFitTheScreen)
{
    enum Axis { Across, Down };
    struct Field {
        const char* name;
        std::int32_t AppBarRecord::*member;
        Axis axis;
        bool zeroFits;   // a step of 0 forbids sizing; a smallest size of 0 is none
    };
    const Field fields[] = {
        {"WidthStep", &AppBarRecord::WidthStep, Across, true},
        {"HeightStep", &AppBarRecord::HeightStep, Down, true},
        {"LeftRightWidth", &AppBarRecord::LeftRightWidth, Across, false},
        {"TopBottomHeight", &AppBarRecord::TopBottomHeight, Down, false},
        {"FloatMinWidth", &AppBarRecord::FloatMinWidth, Across, true},
        {"FloatMinHeight", &AppBarRecord::FloatMinHeight, Down, true},
        {"FloatMaxWidth", &AppBarRecord::FloatMaxWidth, Across, false},
        {"FloatMaxHeight", &AppBarRecord::FloatMaxHeight, Down, false},
        {"DockedMinWidth", &AppBarRecord::DockedMinWidth, Across, true},
        {"DockedMinHeight", &AppBarRecord::DockedMinHeight, Down, true},
        {"DockedMaxWidth", &AppBarRecord::DockedMaxWidth, Across, false},
        {"DockedMaxHeight", &AppBarRecord::DockedMaxHeight, Down, false},
    };
    for (const Field& f : fields) {
        // Width-like fields are checked against the screen's width (1280) and height-like ones
        // against its height (1024); each must lie between 1, or 0 where zero fits, and that
        // extent.
        const std::int32_t screen = f.axis == Across ? kScreen.width() : kScreen.height();
        const struct {
            std::int32_t value;
            bool fits;
        } values[] = {
            {screen, true},          // the whole screen
            {1, true},
            {0, f.zeroFits},
            {screen + 1, false},     // past the screen
            {-1, false},
            {INT32_MAX, false},
            {INT32_MIN, false},
        };
        for (const auto& v : values) {
            AppBarRecord r = everyFieldSet();
            // The member pointer writes the value into the chosen field of a fresh record, so only
            // that one field is out of range.
            r.*f.member = v.value;
            EXPECT_EQ(decodeAppBarRecord(encodeAppBarRecord(r), kScreen).has_value(), v.fits)
                << f.name << " " << v.value;
        }
    }
    // A record that fits one screen may not fit a smaller one.
    EXPECT_TRUE(decodeAppBarRecord(encodeAppBarRecord(everyFieldSet()), kScreen));
    // The same record fails on a 640 x 480 screen: DockedMaxHeight 512 is more than 480.
    EXPECT_FALSE(decodeAppBarRecord(encodeAppBarRecord(everyFieldSet()), BarRect {0, 0, 640, 480}));
}

// The floating rectangle: as large as the screen at most, and within the screen's
// own size around it (a bar farther out could not be reached, and its place plus
// its size would leave an int).
TEST(AppBarRecordCodec, RefusesAFloatingRectangleThatDoesNotFitTheScreen)
{
    struct Case {
        const char* what;
        BarRect rect;
        bool fits;
    };
    // Judging by these cases, the rectangle may be at most screen-sized and must stay within one
    // screen's size around the screen: from -1280 to 2560 across and from -1024 to 2048 down. A
    // left edge of 2561, or a bottom of -1025, is refused.
    const Case cases[] = {
        {"on the screen", {200, 300, 994, 320}, true},
        {"all 0, before the bar had a window", {0, 0, 0, 0}, true},
        {"the whole screen", {0, 0, 1280, 1024}, true},
        {"partly left of the screen", {-300, 12, 500, 42}, true},
        {"a screen away to the left and below", {-1280, 2000, -1000, 2048}, true},
        {"wider than the screen", {0, 0, 1281, 20}, false},
        {"higher than the screen", {0, 0, 600, 1025}, false},
        {"turned over", {500, 10, 499, 30}, false},
        {"beyond a screen's size to the right", {2561, 10, 2600, 30}, false},
        {"beyond a screen's size above", {0, -1100, 600, -1025}, false},
        {"at the far end of an int", {INT32_MAX - 10, 0, INT32_MAX, 20}, false},
        {"at the near end of an int", {INT32_MIN, 0, INT32_MIN + 600, 20}, false},
    };
    // setFloatRect stores the four Float fields, so each case changes only the floating rectangle
    // of a record that otherwise decodes.
    for (const Case& c : cases) {
        AppBarRecord r = everyFieldSet();
        r.setFloatRect(c.rect);
        EXPECT_EQ(decodeAppBarRecord(encodeAppBarRecord(r), kScreen).has_value(), c.fits) << c.what;
    }
}
