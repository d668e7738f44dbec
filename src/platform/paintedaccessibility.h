#pragma once

class QAccessibleEvent;

// Assistive technology (a screen reader over AT-SPI) sees a painted QWidget as an empty
// box. This gives the program's painted controls the interfaces it understands:
//   VolumeSlider  a slider with its value, range and step, settable while enabled, with
//                 increase and decrease actions; each position event is told as a value
//                 change;
//   ScrollText    static text whose name and value are the whole line (not the part in
//                 sight; the name is the control's own while the line is empty), told
//                 as a name change when its items change;
//   GifAnimator   an animation, named "Busy" unless given a name, animated while it runs;
//   ChoiceBox     a combo box named by its accessible name (the toolkit names it by its
//                 current choice on this platform), its current choice as its value, with
//                 its list as its child and an action that opens it;
//   a window of the program's own (a plain QWidget at the top): a frame named by its
//                 caption (the toolkit makes it a "filler").
// Picture buttons need nothing of ours: as QAbstractButtons they are buttons with their
// accessible name and a press action.
//
// Called by the constructors of those controls (the window holds some of each); installs the
// interfaces once.
void installPaintedControlAccessibility();

// Tells assistive technology of a change to a painted control (QAccessible's update).
void tellAccessibleChange(QAccessibleEvent* event);

// Qt drops those events unseen where no assistive technology listens (the offscreen
// platform, a desktop without AT-SPI); a listener set here hears them all the same. For
// tests; returns the listener it replaces.
using AccessibleChangeListener = void (*)(QAccessibleEvent* event);
AccessibleChangeListener setAccessibleChangeListener(AccessibleChangeListener listener);
