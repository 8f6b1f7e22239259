#include "platform/Forms.h"
#include "platform/Shell.h"
#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QHash>
#include <QMdiArea>
#include <QKeyEvent>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QShortcut>
#include <QWindow>
#if QT_CONFIG(xcb)
#include <QGuiApplication>
#include <xcb/xcb.h>
#endif

namespace plat {
namespace {

// Everything the registry knows. The lists hold guarded pointers, so a window
// destroyed behind the registry's back simply drops out.
struct Registry {
    QHash<QString, Forms::Factory> factories;   // by lower-case name
    QList<QPointer<Form>> open;                  // loaded windows, in load order
    QList<QPointer<Form>> order;                 // top-level windows, last activated last
    QList<QPointer<Form>> modal;                 // running modal windows, innermost last
    QPointer<Form> lastTop;                      // last top-level window whose Form_Activate ran
    QPointer<Form> lastChild;                    // last MDI child whose Form_Activate ran
    QPointer<QMdiArea> area;
    QMetaObject::Connection areaConnection;
    QPointer<QWidget> frameOwner;
};

Registry& reg()
{
    static Registry r;
    return r;
}

QString key(const QString& name) { return name.toLower(); }

template <class T> void prune(QList<QPointer<T>>& list) { list.removeAll(QPointer<T>()); }

void raiseInOrder(Form* f)
{
    auto& order = reg().order;
    prune(order);
    order.removeAll(QPointer<Form>(f));
    order.append(f);
}

Form* formOf(QMdiSubWindow* sub)
{
    if (!sub) return nullptr;
    auto* f = qobject_cast<Form*>(sub->widget());
    return f && f->isLoaded() ? f : nullptr;
}

bool isMdiMain(Form* f)
{
    QMdiArea* area = reg().area;
    return area && f && f->isAncestorOf(area);
}

void childActivated(Form* f)
{
    if (!f || reg().lastChild == f) return;
    reg().lastChild = f;
    f->Form_Activate();
}

void topActivated(Form* f)
{
    raiseInOrder(f);
    if (reg().lastTop == f) return;
    reg().lastTop = f;
    f->Form_Activate();
}

// The active MDI child of the main window: the area's active subwindow, else the
// most recently activated visible one.
Form* activeChild()
{
    QMdiArea* area = reg().area;
    if (!area) return nullptr;
    if (Form* f = formOf(area->activeSubWindow())) return f;
    if (Form* f = reg().lastChild; f && f->isLoaded() && f->frame()->isVisible()) return f;
    const auto subs = area->subWindowList(QMdiArea::ActivationHistoryOrder);
    for (auto it = subs.rbegin(); it != subs.rend(); ++it)
        if (Form* f = formOf(*it); f && (*it)->isVisible()) return f;
    return nullptr;
}

bool isChildForm(Form* f) { return f->frame() != f || (f->mdiChild() && reg().area); }

// The nearest window of ours that holds w (w itself when it is one).
Form* formHolding(QWidget* w)
{
    for (; w; w = w->parentWidget())
        if (auto* f = qobject_cast<Form*>(w)) return f;
    return nullptr;
}

// What a window of ours is to the accessibility tree: a dialog when shown modally, a
// frame when shown on its own, and a pane (as any widget) inside another window.
class FormAccessible : public QAccessibleWidget {
public:
    explicit FormAccessible(Form* f) : QAccessibleWidget(f, QAccessible::Client) {}
    QAccessible::Role role() const override
    {
        const auto* f = static_cast<const Form*>(widget());
        if (!f->isWindow()) return QAccessible::Client;
        return f->isDialog() ? QAccessible::Dialog : QAccessible::Window;
    }
    QAccessible::State state() const override
    {
        QAccessible::State st = QAccessibleWidget::state();
        if (static_cast<const Form*>(widget())->isModal()) st.modal = true;
        return st;
    }
};

QAccessibleInterface* formAccessible(const QString&, QObject* o)
{
    auto* f = qobject_cast<Form*>(o);
    return f ? new FormAccessible(f) : nullptr;
}

void installFormAccessible()
{
    static const bool installed = [] {
        QAccessible::installFactory(formAccessible);
        return true;
    }();
    (void)installed;
}

// On X11 the owner of a frame is its WM_TRANSIENT_FOR. Qt writes that hint for dialogs
// and tool windows only, and clears it whenever it maps any other window, so a frame
// gets it here, once it is mapped: the window manager then keeps the frame above its
// owner and minimises it with the owner, and still decorates it as a window of its own.
void markOwnedOnX11(QWidget* frame, QWidget* owner)
{
#if QT_CONFIG(xcb)
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection() || !frame->windowHandle() || !owner->windowHandle()) return;
    xcb_connection_t* c = x11->connection();
    const auto win = xcb_window_t(frame->winId());
    const auto ownerWin = xcb_window_t(owner->winId());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, win, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, 1, &ownerWin);
    xcb_flush(c);
#else
    (void)frame;
    (void)owner;
#endif
}

} // namespace

void setApplicationTitle(const QString& title)
{
    QCoreApplication::setApplicationName(title);
    // A display name, once set, is added to every window title ("Polling Frequency —
    // Ravenmark"); an empty one is never added.
    QGuiApplication::setApplicationDisplayName(QString());
}

// ---------------------------------------------------------------- Form

Form::Form(const QString& name, QWidget* parent) : QWidget(parent)
{
    setObjectName(name);
    installFormAccessible();
}

Form::~Form()
{
    if (modalLoop_) modalLoop_->quit();
    // A window destroyed without unload (its parent went, or plain delete) leaves the registry too.
    auto& r = reg();
    r.open.removeAll(QPointer<Form>(this));
    r.order.removeAll(QPointer<Form>(this));
    r.modal.removeAll(QPointer<Form>(this));
}

QWidget* Form::frame() const
{
    return sub_ ? sub_.data() : const_cast<Form*>(this);
}

void Form::show()
{
    if (!loaded_) {
        Forms::adopt(this);
        if (!loaded_) return;   // unloaded itself while loading
    }
    QMdiArea* area = reg().area;
    if (mdiChild_ && area) {
        if (!sub_) {
            // Keep the place and size the window was given before it was shown.
            const bool moved = testAttribute(Qt::WA_Moved);
            const bool sized = testAttribute(Qt::WA_Resized);
            const QRect want = geometry();
            QMdiSubWindow* sub = area->addSubWindow(this);
            sub_ = sub;
            sub->setWindowTitle(windowTitle());
            sub->setWindowIcon(windowIcon());
            connect(this, &QWidget::windowTitleChanged, sub, &QWidget::setWindowTitle);
            if (sized) sub->resize(want.size().grownBy(sub->contentsMargins()));
            else sub->adjustSize();
            if (moved) sub->move(want.topLeft());
        }
        QWidget::show();   // the window itself may have been hidden
        sub_->show();
        sub_->raise();
        area->setActiveSubWindow(static_cast<QMdiSubWindow*>(sub_.data()));
        childActivated(this);
        return;
    }
    QWidget::show();
    raise();
    activateWindow();
    raiseInOrder(this);
}

void Form::showModal(QWidget* owner)
{
    if (!loaded_) {
        Forms::adopt(this);
        if (!loaded_) return;
    }
    if (modalLoop_) return;   // already running modally
    QPointer<Form> self(this);
    if (isVisible()) hide();
    setWindowFlag(Qt::Dialog, true);
    setWindowModality(Qt::ApplicationModal);
    // Owned by the window named, else by the window the user was in.
    QWidget* ownerWindow = owner ? owner->window() : nullptr;
    if (!ownerWindow) {
        Form* top = Forms::activeForm();
        if (top && top != this) ownerWindow = top->window();
    }
    if (!ownerWindow) {
        QWidget* active = QApplication::activeWindow();
        if (active && active->isVisible()) ownerWindow = active;
    }
    if (ownerWindow && ownerWindow != this) {
        ownerWindow->winId();
        winId();   // creates the native window, so that its owner can be set
        if (QWindow* w = windowHandle()) w->setTransientParent(ownerWindow->windowHandle());
    }
    reg().modal.append(this);
    QWidget::show();
    raise();
    activateWindow();
    raiseInOrder(this);

    QEventLoop loop;
    modalLoop_ = &loop;
    if (isVisible() && loaded_) loop.exec(QEventLoop::DialogExec);
    if (!self) return;   // destroyed while running
    modalLoop_ = nullptr;
    reg().modal.removeAll(QPointer<Form>(this));
    setWindowModality(Qt::NonModal);
}

void Form::setHelpContextId(int topic)
{
    helpTopic_ = topic;
    if (help_ || topic <= 0) return;
    // Through the window's own shortcut, so that F1 works wherever the focus is in it.
    help_ = new QShortcut(QKeySequence(Qt::Key_F1), this);
    help_->setContext(Qt::WindowShortcut);
    help_->setEnabled(isWindow());
    connect(help_, &QShortcut::activated, this, [this] {
        if (helpTopic_ > 0 && isWindow()) showHelpOrSay(helpTopic_, {});
    });
}

void Form::takeOwner()
{
    // Frames only: a dialog has the owner showModal gave it, an MDI child is a pane.
    QWidget* owner = reg().frameOwner;
    if (!owner || !ownedByFrameOwner_ || !isWindow() || windowType() != Qt::Window || sub_) return;
    if (owner == this || isAncestorOf(owner) || !owner->isWindow()) return;
    owner->winId();   // both native windows exist from here on
    QWindow* mine = windowHandle();
    if (!mine) return;
    if (mine->transientParent() != owner->windowHandle()) mine->setTransientParent(owner->windowHandle());
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
    // After Qt has mapped the window (which clears the hint of a frame).
    QPointer<QWidget> self(this), by(owner);
    QMetaObject::invokeMethod(
            this,
            [self, by] {
                if (self && by && self->isVisible() && self->windowHandle()
                    && self->windowHandle()->transientParent() == by->windowHandle())
                    markOwnedOnX11(self, by);
            },
            Qt::QueuedConnection);
}

void Form::fitFrame()
{
    // Code moved or resized an MDI child itself: move or resize its subwindow instead.
    if (!sub_ || syncingFrame_) return;
    const QRect inner = sub_->contentsRect();
    if (geometry() == inner) return;
    // The window's place is its place in the MDI area, as for the subwindow.
    syncingFrame_ = true;
    const QPoint place = pos();
    const QSize size = this->size();
    if (place != inner.topLeft()) sub_->move(place);
    if (size != inner.size()) sub_->resize(size.grownBy(sub_->contentsMargins()));
    setGeometry(sub_->contentsRect());
    syncingFrame_ = false;
}

QPushButton* Form::defaultButton() const
{
    const auto buttons = findChildren<QPushButton*>();
    for (QPushButton* b : buttons)
        if (b->isDefault() && b->isVisibleTo(const_cast<Form*>(this)) && b->isEnabled()
            && formHolding(b) == this)
            return b;
    return nullptr;
}

bool Form::ownsKeysOf(QWidget* w) const
{
    // Keys of a window that is a pane of another window (an MDI child) are its own;
    // the window that holds it leaves them alone.
    return isWindow() && (!w || formHolding(w) == this || w == this);
}

void Form::keyPressEvent(QKeyEvent* e)
{
    const int key = e->key();
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    const bool escape = key == Qt::Key_Escape;
    const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
    // The window's own focus child: the key came from there, whether or not the window
    // system has made the window active yet.
    QWidget* focus = focusWidget();
    if ((!enter && !escape) || mods != Qt::NoModifier || !ownsKeysOf(focus)) {
        QWidget::keyPressEvent(e);
        return;
    }
    if (enter) {
        auto* focused = qobject_cast<QPushButton*>(focus);
        QPushButton* b = focused && focused->isEnabled() && focused->isVisible() ? focused : defaultButton();
        if (b) {
            e->accept();
            if (b == focus) {
                b->click();
                return;
            }
            pressAsClicked(b);
            return;
        }
    } else if (QAbstractButton* b = cancel_) {
        if (b->isEnabled() && b->isVisibleTo(this)) b->click();
        e->accept();
        return;
    } else if (escapeCloses_) {
        e->accept();
        close();
        return;
    }
    QWidget::keyPressEvent(e);
}

void Form::pressAsClicked(QPushButton* b)
{
    // The focus goes to the button first, as a click on it moves it: the box the user
    // leaves runs its leave-box step (its LostFocus check) before the button acts.
    // A check that refuses keeps the focus in its box, and the button stays unpressed.
    QPointer<Form> self(this);
    QPointer<QWidget> from = focusWidget();
    QPointer<QPushButton> button(b);
    b->setFocus(Qt::OtherFocusReason);
    if (!self || !button || !loaded_ || focusWidget() != button) return;
    button->click();
    // A button that leaves the window open with nothing else focused gives the
    // keyboard back to the box the user typed in.
    if (self && loaded_ && button && from && focusWidget() == button && from->isEnabled() && from->isVisible())
        from->setFocus(Qt::OtherFocusReason);
}

void Form::closeEvent(QCloseEvent* e)
{
    if (unloading_ || !loaded_) {
        e->accept();
        return;
    }
    // The close box unloads the window, which may refuse.
    if (Forms::unload(this)) e->accept();
    else e->ignore();
}

void Form::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    if (sub_ && sub_->isVisible()) fitFrame();
    Form_Resize();
}

bool Form::event(QEvent* e)
{
    switch (e->type()) {
    case QEvent::WindowActivate:
        if (isWindow() && loaded_ && !unloading_) {
            Form* child = isMdiMain(this) ? activeChild() : nullptr;
            topActivated(this);
            if (child) childActivated(child);
        }
        break;
    case QEvent::Show:
        if (isWindow() && loaded_) raiseInOrder(this);
        if (isWindow()) takeOwner();
        if (help_) help_->setEnabled(isWindow());
        break;
    case QEvent::Hide:
        if (modalLoop_ && isHidden()) modalLoop_->quit();
        if (sub_ && isHidden() && sub_->isVisible() && !syncingFrame_) sub_->hide();
        break;
    case QEvent::Move:
        if (sub_ && sub_->isVisible()) fitFrame();
        break;
    default:
        break;
    }
    return QWidget::event(e);
}

// ---------------------------------------------------------------- Forms

void Forms::registerFactory(const QString& name, Factory f)
{
    // An empty factory withdraws the window.
    if (f) reg().factories.insert(key(name), std::move(f));
    else reg().factories.remove(key(name));
}

bool Forms::canCreate(const QString& name) { return reg().factories.contains(key(name)); }

Form* Forms::find(const QString& name)
{
    for (const auto& f : reg().open)
        if (f && f->loaded_ && f->objectName().compare(name, Qt::CaseInsensitive) == 0) return f;
    return nullptr;
}

Form* Forms::load(const QString& name)
{
    if (Form* f = find(name)) return f;
    const auto it = reg().factories.constFind(key(name));
    if (it == reg().factories.cend() || !*it) return nullptr;
    Form* f = (*it)();
    if (!f) return nullptr;
    if (f->objectName().isEmpty()) f->setObjectName(name);
    adopt(f);
    return f->loaded_ ? f : nullptr;
}

void Forms::adopt(Form* f)
{
    if (!f || f->loaded_) return;
    // A window unloaded a moment ago and shown again through an old pointer loads
    // afresh instead of vanishing with its pending destruction.
    QCoreApplication::removePostedEvents(f, QEvent::DeferredDelete);
    if (f->sub_) QCoreApplication::removePostedEvents(f->sub_, QEvent::DeferredDelete);
    f->unloading_ = false;
    prune(reg().open);
    reg().open.append(f);
    f->loaded_ = true;
    try {
        f->Form_Load();
    } catch (...) {
        // A window whose load failed is not left half loaded, to be found and shown
        // later as it is: it is gone, and the error goes on to the caller.
        f->loaded_ = false;
        reg().open.removeAll(QPointer<Form>(f));
        f->hide();
        f->deleteLater();
        throw;
    }
}

bool Forms::unload(const QString& name)
{
    Form* f = find(name);
    return f ? unload(f) : true;
}

bool Forms::unload(Form* f)
{
    if (!f || !f->loaded_) return true;
    if (f->unloading_) return true;
    f->unloading_ = true;
    QPointer<Form> guard(f);
    bool cancel = false;
    f->Form_Unload(cancel);
    if (!guard) return true;
    if (cancel) {
        f->unloading_ = false;
        return false;
    }
    auto& r = reg();
    f->loaded_ = false;
    r.open.removeAll(QPointer<Form>(f));
    r.order.removeAll(QPointer<Form>(f));
    r.modal.removeAll(QPointer<Form>(f));
    if (r.lastTop == f) r.lastTop = nullptr;
    if (r.lastChild == f) r.lastChild = nullptr;
    if (f->modalLoop_) f->modalLoop_->quit();

    // Destroyed later: the caller may be one of the window's own handlers.
    if (QWidget* sub = f->sub_) {
        sub->hide();
        sub->deleteLater();   // takes the window with it
    } else {
        f->hide();
        f->deleteLater();
    }
    return true;
}

void Forms::unloadAll()
{
    prune(reg().open);
    const QList<QPointer<Form>> all = reg().open;
    for (const auto& f : all)
        if (f && isChildForm(f)) unload(f);
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        if (*it) unload(*it);
}

Form* Forms::activeForm()
{
    auto& r = reg();
    prune(r.modal);
    for (auto it = r.modal.rbegin(); it != r.modal.rend(); ++it)
        if ((*it)->loaded_ && (*it)->isVisible()) return *it;

    // The window most recently shown or activated that is still open and visible.
    prune(r.order);
    Form* top = nullptr;
    for (auto it = r.order.rbegin(); it != r.order.rend() && !top; ++it)
        if ((*it)->loaded_ && (*it)->isVisible() && (*it)->isWindow()) top = *it;
    if (!top) return nullptr;
    if (isMdiMain(top))
        if (Form* child = activeChild()) return child;
    return top;
}

QList<Form*> Forms::openForms()
{
    QList<Form*> list;
    for (const auto& f : reg().open)
        if (f && f->loaded_) list.append(f);
    return list;
}

void Forms::setMdiArea(QMdiArea* area)
{
    auto& r = reg();
    if (r.area == area) return;
    if (r.areaConnection) QObject::disconnect(r.areaConnection);
    r.area = area;
    if (area)
        r.areaConnection = QObject::connect(area, &QMdiArea::subWindowActivated, area,
                                            [](QMdiSubWindow* sub) { childActivated(formOf(sub)); });
}

QMdiArea* Forms::mdiArea() { return reg().area; }

void Forms::setFrameOwner(QWidget* owner) { reg().frameOwner = owner; }

QWidget* Forms::frameOwner() { return reg().frameOwner; }

} // namespace plat
