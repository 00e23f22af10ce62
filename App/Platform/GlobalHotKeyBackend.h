#pragma once

#include <QObject>

#include <functional>
#include <optional>

// Modifier bits of a global hot key, as the X server names them: Command is Super, Option is Alt.
namespace HotKeyModifier {
constexpr quint32 shift = 0x0001;   // ShiftMask
constexpr quint32 control = 0x0004; // ControlMask
constexpr quint32 alt = 0x0008;     // Mod1Mask
constexpr quint32 super = 0x0040;   // Mod4Mask
} // namespace HotKeyModifier

// Who a hot key belongs to: a four-character signature and the registration's id.
struct HotKeyID
{
    quint32 signature = 0;
    quint32 id = 0;
    friend bool operator==(const HotKeyID &, const HotKeyID &) = default;
};

// System-wide key combinations. Main thread only: the handler is called on the main thread, from
// the event loop, for each press of a registered combination.
class GlobalHotKeyBackend
{
public:
    // Answers whether the press was taken; one not taken goes on to the rest of the app.
    using Handler = std::function<bool(const HotKeyID &)>;

    virtual ~GlobalHotKeyBackend() = default;

    // Installs the one handler through which presses arrive; false when it could not be installed
    // (no event source), in which case no press would ever arrive.
    virtual bool installHandler(Handler handler) = 0;
    // Takes the key (a key position: an X keycode) with exactly these modifiers, whatever the state
    // of Num Lock and Caps Lock. A reference for unregisterHotKey, or none when refused (another
    // client holds the combination, or the key does not exist).
    virtual std::optional<quint64> registerHotKey(quint32 keyCode, quint32 modifiers, HotKeyID id) = 0;
    // Gives the combination back; an unknown reference is ignored.
    virtual void unregisterHotKey(quint64 reference) = 0;
};
