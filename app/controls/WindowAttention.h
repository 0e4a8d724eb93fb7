#pragma once

class QWidget;

// Asks the desktop to draw the user's attention to a top-level window until the user activates
// it: Qt's alert, and on X11 also the ICCCM urgency hint, which window managers and task bars
// without the EWMH "demands attention" state still show.
void requestWindowAttention(QWidget* window);
// Withdraws the urgency hint; the window manager clears Qt's own state on activation.
void clearWindowAttention(QWidget* window);
// Whether the window currently carries the urgency hint (false off X11).
bool hasWindowUrgencyHint(QWidget* window);
