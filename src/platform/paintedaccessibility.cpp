/*
 * Answers Qt's accessibility queries for the painted controls. Qt calls the factory
 * paintedControls with a class name and an object, and gets an adapter around that widget or null.
 * The adapters hold no copy of the control's state: they read the widget at each query, and
 * actions go back through the widget's own methods. Changes travel the other way, through
 * tellAccessibleChange to the listener, if one is set, and then to Qt.
 */
#include "platform/paintedaccessibility.h"

#include <QAbstractItemView>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <algorithm>
#include <cmath>

#include "platform/choicebox.h"
#include "platform/gifanimator.h"
#include "platform/scrolltext.h"
#include "platform/volumeslider.h"

namespace {

AccessibleChangeListener listener = nullptr;

class SliderAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
 public:
  explicit SliderAccessible(VolumeSlider* slider) : QAccessibleWidget(slider, QAccessible::Slider) {}

  // Qt reaches the value methods only through this cast. The static_cast is needed because the
  // second base lies at another address than the object's start, and a bare `this` turned into
  // void* would point at the wrong base.
  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }

  QString text(QAccessible::Text kind) const override {
    if (kind == QAccessible::Value) return QString::number(slider()->position());
    return QAccessibleWidget::text(kind);
  }

  QVariant currentValue() const override { return slider()->position(); }
  QVariant minimumValue() const override { return slider()->minimum(); }
  QVariant maximumValue() const override { return slider()->maximum(); }
  QVariant minimumStepSize() const override { return 1; }

  // The value comes from another process: anything that is not a number is ignored. A
  // number goes through setPosition, so the same value does nothing and one out of range
  // is clamped with its event, as for a move by the user; it is first brought near the
  // range so that no double is converted beyond what an int holds.
  void setCurrentValue(const QVariant& value) override {
    if (!slider()->isEnabled()) return;
    bool number = false;
    const double wanted = value.toDouble(&number);
    if (!number || std::isnan(wanted)) return;
    // One past each end is enough to keep an outside value outside: for a range of 0 to 100, 1e12
    // becomes 101 and is left for setPosition to clamp, while 41.6 passes unchanged and rounds to
    // 42. NaN has to be refused before this, since it has no order for clamp to work with.
    const double near = std::clamp(wanted, slider()->minimum() - 1.0, slider()->maximum() + 1.0);
    slider()->setPosition(static_cast<int>(std::lround(near)));
  }

  QStringList actionNames() const override {
    return QAccessibleWidget::actionNames() << increaseAction() << decreaseAction();
  }

  // While the slider is disabled this refuses the inherited actions too, not just the two steps. A
  // step beyond either end is left to setPosition.
  void doAction(const QString& name) override {
    if (!slider()->isEnabled()) return;
    if (name == increaseAction())
      slider()->setPosition(slider()->position() + 1);
    else if (name == decreaseAction())
      slider()->setPosition(slider()->position() - 1);
    else
      QAccessibleWidget::doAction(name);
  }

 private:
  // The cast holds because the constructor takes nothing but a VolumeSlider; the other adapters
  // rely on the same rule.
  VolumeSlider* slider() const { return static_cast<VolumeSlider*>(widget()); }
};

class StatusLineAccessible : public QAccessibleWidget {
 public:
  explicit StatusLineAccessible(ScrollText* line) : QAccessibleWidget(line, QAccessible::StaticText) {}

  QString text(QAccessible::Text kind) const override {
    switch (kind) {
      case QAccessible::Name:
        // An empty line is still called something.
        return line()->text().isEmpty() ? line()->accessibleName() : line()->text();
      case QAccessible::Value:
        return line()->text();
      case QAccessible::Description:
        // The control's own name ("Status") says what the text is.
        return line()->accessibleDescription().isEmpty() ? line()->accessibleName() : line()->accessibleDescription();
      default:
        return QAccessibleWidget::text(kind);
    }
  }

 private:
  ScrollText* line() const { return static_cast<ScrollText*>(widget()); }
};

class BusyAccessible : public QAccessibleWidget {
 public:
  explicit BusyAccessible(GifAnimator* animator) : QAccessibleWidget(animator, QAccessible::Animation) {}

  QString text(QAccessible::Text kind) const override {
    // Only a missing name is filled in here; one set on the widget comes from the base class.
    if (kind == QAccessible::Name && widget()->accessibleName().isEmpty()) return QStringLiteral("Busy");
    return QAccessibleWidget::text(kind);
  }

  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.animated = static_cast<GifAnimator*>(widget())->isAnimating();
    return state;
  }
};

class ChoiceAccessible : public QAccessibleWidget {
 public:
  explicit ChoiceAccessible(ChoiceBox* box) : QAccessibleWidget(box, QAccessible::ComboBox) {}

  QString text(QAccessible::Text kind) const override {
    switch (kind) {
      case QAccessible::Name:
        return box()->accessibleName().isEmpty() ? box()->currentText() : box()->accessibleName();
      case QAccessible::Value:
        return box()->currentText();
      default:
        return QAccessibleWidget::text(kind);
    }
  }

  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.expandable = true;
    state.expanded = box()->view()->isVisible();
    // Derived from `expanded`, so the two flags can never both be set or both be clear.
    state.collapsed = !state.expanded;
    return state;
  }

  // The list of choices, whether open or not.
  int childCount() const override { return 1; }
  // The interface is asked of Qt, which caches and owns it, so the caller must not delete it.
  QAccessibleInterface* child(int index) const override {
    return index == 0 ? QAccessible::queryAccessibleInterface(box()->view()) : nullptr;
  }
  // The inverse of child(): it compares the objects behind the interfaces and gives 0 for the
  // list's view, -1 for null or anything else.
  int indexOfChild(const QAccessibleInterface* child) const override {
    return child && child->object() == box()->view() ? 0 : -1;
  }

  QStringList actionNames() const override {
    return QStringList{showMenuAction(), pressAction()} + QAccessibleWidget::actionNames();
  }
  // Both names open the list and neither closes it. On a disabled box they do nothing, while other
  // actions still go to the base class.
  void doAction(const QString& name) override {
    if (name == showMenuAction() || name == pressAction()) {
      if (box()->isEnabled()) box()->showPopup();
      return;
    }
    QAccessibleWidget::doAction(name);
  }

 private:
  ChoiceBox* box() const { return static_cast<ChoiceBox*>(widget()); }
};

// Qt asks with the object's own class name first and then with those of its base classes, so a
// subclass of ScrollText without an interface of its own is served as well, and each cast is to a
// class the object really has. Qt takes ownership of the interface returned; null lets it go on
// asking.
QAccessibleInterface* paintedControls(const QString& className, QObject* object) {
  if (className == QLatin1String("VolumeSlider")) return new SliderAccessible(static_cast<VolumeSlider*>(object));
  if (className == QLatin1String("ScrollText")) return new StatusLineAccessible(static_cast<ScrollText*>(object));
  if (className == QLatin1String("GifAnimator")) return new BusyAccessible(static_cast<GifAnimator*>(object));
  if (className == QLatin1String("ChoiceBox")) return new ChoiceAccessible(static_cast<ChoiceBox*>(object));
  // Asked for "QWidget" only when no class of the object's own had an interface: a window of
  // ours. Its name is its caption, as for any window.
  if (className == QLatin1String("QWidget") && static_cast<QWidget*>(object)->isWindow())
    return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
  return nullptr;
}

}  // namespace

void installPaintedControlAccessibility() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  QAccessible::installFactory(paintedControls);
}

// The event stays the caller's, since updateAccessibility does not take it over, so one on the
// stack will do.
void tellAccessibleChange(QAccessibleEvent* event) {
  if (listener) listener(event);
  QAccessible::updateAccessibility(event);
}

// Passing the returned pointer back in restores the earlier listener; null turns listening off.
AccessibleChangeListener setAccessibleChangeListener(AccessibleChangeListener next) {
  const AccessibleChangeListener previous = listener;
  listener = next;
  return previous;
}
