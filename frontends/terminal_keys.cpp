/*
 * Turns raw terminal input into keys and works out how long a cursor key counts as held. The
 * decoder appends arriving bytes to pending_; decode() takes whole sequences off the front and
 * leaves an unfinished one for the next feed(). When no further byte comes in time, expire()
 * decodes the rest as ESC followed by ordinary keys. The tracker is separate: an arrival presses a
 * key or prolongs it, and its own expire() releases it through the sink. Both classes are handed
 * the time and start no timers, so the caller has to call expire() once deadline() is reached.
 */
#include "frontends/terminal_keys.h"

#include <algorithm>

namespace frontends {

using machine::InputSink;
using machine::Key;

namespace {

// Taking the byte as unsigned puts UTF-8 bytes (0x80 and up) above the 0x7F limit, so each of them
// yields no key.
std::optional<TerminalKey> single_byte_key(unsigned char c)
{
    switch (c) {
    case 0x03:
        return TerminalKey{Key::CtrlC};
    case 0x09:
        return TerminalKey{Key::Tab};
    case 0x0A:
    case 0x0D:
        return TerminalKey{Key::Return};
    case 0x20:
        return TerminalKey{Key::Space};
    default:
        if (c > 0x20 && c < 0x7F)
            return TerminalKey{Key::Character, static_cast<char>(c)};
        return std::nullopt; // other control bytes, DEL, UTF-8 text
    }
}

// CSI parameters "a;b": the first and the xterm modifier (1 + bit 0 SHIFT).
void csi_parameters(const std::string& parameters, int& first, bool& shift)
{
    first = 0;
    int modifier = 1;
    size_t semicolon = parameters.find(';');
    auto number = [](const std::string& text) {
        int value = 0;
        for (char c : text) {
            if (c < '0' || c > '9')
                break;
            // The cap keeps a long run of digits from overflowing int: value stays at 1000 or
            // below, so the next step reaches 10009 at most.
            value = std::min(value * 10 + (c - '0'), 1000);
        }
        return value;
    };
    first = number(parameters.substr(0, semicolon));
    // An empty or zero modifier counts as 1, no modifier, so the subtraction below can't go
    // negative.
    if (semicolon != std::string::npos)
        modifier = std::max(1, number(parameters.substr(semicolon + 1)));
    // "1;2" gives 2 - 1 = 1, bit 0 set, so SHIFT; "1;5" gives 4, bit 0 clear, so no SHIFT.
    shift = ((modifier - 1) & 1) != 0;
}

std::optional<TerminalKey> csi_key(const std::string& parameters, char final_byte)
{
    int first;
    bool shift;
    csi_parameters(parameters, first, shift);
    switch (final_byte) {
    case 'A':
        return TerminalKey{Key::Up, 0, shift};
    case 'B':
        return TerminalKey{Key::Down, 0, shift};
    case 'C':
        return TerminalKey{Key::Right, 0, shift};
    case 'D':
        return TerminalKey{Key::Left, 0, shift};
    case 'H':
        return TerminalKey{Key::Home, 0, shift};
    // Back-tab carries SHIFT in its final byte, so the parameters don't count here.
    case 'Z':
        return TerminalKey{Key::Tab, 0, true};
    case '~':
        switch (first) {
        case 1:
        case 7:
            return TerminalKey{Key::Home, 0, shift};
        case 2:
            return TerminalKey{Key::Ins, 0, shift};
        case 3:
            return TerminalKey{Key::Del, 0, shift};
        // ROLL UP moves the text up, showing what follows: the PC's Page Down.
        case 5:
            return TerminalKey{Key::RollDown, 0, shift};
        case 6:
            return TerminalKey{Key::RollUp, 0, shift};
        default:
            return std::nullopt;
        }
    default:
        return std::nullopt; // function keys, reports, mouse
    }
}

std::optional<TerminalKey> ss3_key(char c)
{
    switch (c) {
    case 'A':
        return TerminalKey{Key::Up};
    case 'B':
        return TerminalKey{Key::Down};
    case 'C':
        return TerminalKey{Key::Right};
    case 'D':
        return TerminalKey{Key::Left};
    case 'H':
        return TerminalKey{Key::Home};
    case 'M':
        return TerminalKey{Key::Return};
    default:
        if (c >= 'p' && c <= 'y') // the keypad's digits in application mode
            return TerminalKey{Key::Character, static_cast<char>('0' + (c - 'p'))};
        return std::nullopt;
    }
}

} // namespace

std::vector<TerminalKey> TerminalKeyDecoder::feed(const std::string& bytes, Clock::time_point now)
{
    std::vector<TerminalKey> keys;
    // An empty read must not restart the ESC timeout.
    if (bytes.empty())
        return keys;
    pending_ += bytes;
    pending_since_ = now;
    decode(keys, false);
    return keys;
}

// A call exactly at deadline() already decodes. The final decode() uses up all of pending_, so
// deadline() is then empty until more bytes arrive.
std::vector<TerminalKey> TerminalKeyDecoder::expire(Clock::time_point now)
{
    std::vector<TerminalKey> keys;
    if (!pending_.empty() && now - pending_since_ >= esc_timeout)
        decode(keys, true);
    return keys;
}

std::optional<TerminalKeyDecoder::Clock::time_point> TerminalKeyDecoder::deadline() const
{
    if (pending_.empty())
        return std::nullopt;
    return pending_since_ + esc_timeout;
}

void TerminalKeyDecoder::decode(std::vector<TerminalKey>& keys, bool final)
{
    size_t at = 0;
    // Bytes that stand for no key are dropped here, while `at` still moves past them.
    auto push = [&keys](std::optional<TerminalKey> key) {
        if (key)
            keys.push_back(*key);
    };
    while (at < pending_.size()) {
        unsigned char c = static_cast<unsigned char>(pending_[at]);
        if (c != 0x1B) {
            push(single_byte_key(c));
            ++at;
            continue;
        }
        size_t left = pending_.size() - at;
        if (left == 1) {
            if (!final)
                break;
            keys.push_back({Key::Esc});
            ++at;
            continue;
        }
        char introducer = pending_[at + 1];
        if (introducer == '[') {
            // Parameters run up to the first byte in 0x40-0x7E. For ESC [ 1 ; 2 A at 0, end stops
            // at 5, the parameters are "1;2" and `at` becomes 6.
            size_t end = at + 2;
            while (end < pending_.size() && !(static_cast<unsigned char>(pending_[end]) >= 0x40 &&
                                              static_cast<unsigned char>(pending_[end]) <= 0x7E))
                ++end;
            if (end < pending_.size()) {
                push(csi_key(pending_.substr(at + 2, end - at - 2), pending_[end]));
                at = end + 1;
                continue;
            }
        } else if (introducer == 'O') {
            if (left >= 3) {
                push(ss3_key(pending_[at + 2]));
                at += 3;
                continue;
            }
        } else {
            // ESC before anything else (another ESC, ALT with a key): ESC alone.
            keys.push_back({Key::Esc});
            ++at;
            continue;
        }
        // An unfinished sequence: wait for the rest, or, when no more came in
        // time, it was ESC typed alone followed by ordinary keys.
        if (!final)
            break;
        // Just the ESC is consumed and what follows is read again: a hanging ESC [ gives Esc, then
        // the character '['.
        keys.push_back({Key::Esc});
        ++at;
    }
    pending_.erase(0, at);
}

void HeldKeyTracker::arrived(Key key, bool shift, Clock::time_point now, InputSink& sink)
{
    if (key_ && *key_ == key) {
        auto gap = now - last_;
        // A gap of 100 ms sets 200 ms; 30 ms would give 60 and is raised to 80. A gap of hold_ or
        // longer is not taken as a repeat interval and leaves hold_ alone.
        if (gap < hold_)
            hold_ = std::clamp<Clock::duration>(2 * gap, min_hold, max_hold);
    } else {
        // One key is held at a time, so the old one is let go before the new one is pressed.
        if (key_)
            sink.key_held(*key_, false);
        key_ = key;
        sink.key_held(key, true);
    }
    if (shift != shift_) {
        shift_ = shift;
        sink.shift_held(shift);
    }
    last_ = now;
}

void HeldKeyTracker::expire(Clock::time_point now, InputSink& sink)
{
    if (key_ && now >= last_ + hold_)
        release_all(sink);
}

// hold_ survives the release, so the repeat interval learned from one key serves the next.
void HeldKeyTracker::release_all(InputSink& sink)
{
    if (key_)
        sink.key_held(*key_, false);
    key_.reset();
    if (shift_)
        sink.shift_held(false);
    shift_ = false;
}

std::optional<HeldKeyTracker::Clock::time_point> HeldKeyTracker::deadline() const
{
    if (!key_)
        return std::nullopt;
    return last_ + hold_;
}

} // namespace frontends
