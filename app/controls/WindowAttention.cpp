#include "WindowAttention.h"

#include <QApplication>
#include <QGuiApplication>
#include <QWidget>
#include <qpa/qplatformnativeinterface.h>

#include <xcb/xcb.h>

#include <cstdlib>

namespace
{

// ICCCM: WM_HINTS is nine 32-bit fields, the first the flags; bit 8 marks the window urgent.
const uint32_t URGENCY_HINT = 1u << 8;
const int WM_HINTS_FIELDS = 9;

xcb_connection_t* x11Connection()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    return native ? static_cast<xcb_connection_t*>(native->nativeResourceForIntegration("connection"))
                  : nullptr;
}

// Reads the window's hints (all zero when it has none), lets `change` edit them and writes them back.
template <typename Change> bool editHints(QWidget* window, Change change)
{
    xcb_connection_t* connection = x11Connection();
    if (!connection || !window || !window->windowHandle())
        return false;
    const auto id = static_cast<xcb_window_t>(window->winId());
    uint32_t hints[WM_HINTS_FIELDS] = {};
    const xcb_get_property_cookie_t cookie =
        xcb_get_property(connection, 0, id, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 0, WM_HINTS_FIELDS);
    if (xcb_get_property_reply_t* reply = xcb_get_property_reply(connection, cookie, nullptr))
    {
        if (reply->format == 32)
        {
            const int count = qMin(xcb_get_property_value_length(reply) / 4, WM_HINTS_FIELDS);
            const auto* values = static_cast<const uint32_t*>(xcb_get_property_value(reply));
            for (int i = 0; i < count; ++i)
                hints[i] = values[i];
        }
        std::free(reply);
    }
    const bool changed = change(hints[0]);
    if (changed)
    {
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32,
                            WM_HINTS_FIELDS, hints);
        xcb_flush(connection);
    }
    return (hints[0] & URGENCY_HINT) != 0;
}

} // namespace

void requestWindowAttention(QWidget* window)
{
    QApplication::alert(window, 0);
    if (window && !window->isActiveWindow())
        editHints(window,
                  [](uint32_t& flags)
                  {
                      flags |= URGENCY_HINT;
                      return true;
                  });
}

void clearWindowAttention(QWidget* window)
{
    editHints(window,
              [](uint32_t& flags)
              {
                  if (!(flags & URGENCY_HINT))
                      return false;
                  flags &= ~URGENCY_HINT;
                  return true;
              });
}

bool hasWindowUrgencyHint(QWidget* window)
{
    return editHints(window, [](uint32_t&) { return false; });
}
