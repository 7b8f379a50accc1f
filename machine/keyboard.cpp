#include "machine/keyboard.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "machine/machine.h"

namespace machine {

namespace {

// Key group 7 of the keyboard BIOS holds scan codes 38h-3Fh; these are the
// bits of the four cursor keys in it.
constexpr uint8_t group7_up = 1 << 2;
constexpr uint8_t group7_left = 1 << 3;
constexpr uint8_t group7_right = 1 << 4;
constexpr uint8_t group7_down = 1 << 5;

// INT 18h function numbers.
constexpr uint8_t bios_read_key = 0x00;
constexpr uint8_t bios_test_buffer = 0x01;
constexpr uint8_t bios_shift_state = 0x02;
constexpr uint8_t bios_group_state = 0x04;

// Power-on definitions of the nine redefinable keys, in key-number order
// (15h-1Dh). Like PC-98 MS-DOS the cursor keys send the console's cursor
// control codes (up 0Bh, left 08h, right 0Ch, down 0Ah) and HOME/CLR the
// clear-screen code 1Ah; DEL sends 7Fh; ROLL UP, ROLL DOWN and INS send
// 0Eh, 0Fh and 10h. Every definition is a single byte followed by zeros.
constexpr uint8_t power_on_codes[9] = {0x0E, 0x0F, 0x10, 0x7F, 0x0B, 0x08, 0x0C, 0x0A, 0x1A};

int definition_index(Key key)
{
    switch (key) {
    case Key::RollUp:
        return key_number_roll_up - key_number_roll_up;
    case Key::RollDown:
        return key_number_roll_down - key_number_roll_up;
    case Key::Ins:
        return key_number_ins - key_number_roll_up;
    case Key::Del:
        return key_number_del - key_number_roll_up;
    case Key::Up:
        return key_number_up - key_number_roll_up;
    case Key::Left:
        return key_number_left - key_number_roll_up;
    case Key::Right:
        return key_number_right - key_number_roll_up;
    case Key::Down:
        return key_number_down - key_number_roll_up;
    case Key::Home:
        return key_number_home - key_number_roll_up;
    default:
        return -1;
    }
}

uint8_t group7_bit(Key key)
{
    switch (key) {
    case Key::Up:
        return group7_up;
    case Key::Left:
        return group7_left;
    case Key::Right:
        return group7_right;
    case Key::Down:
        return group7_down;
    default:
        return 0;
    }
}

// PC-98 scan code of a key, for INT 18h function 00h.
uint8_t scan_code(const KeyEvent& event)
{
    switch (event.key) {
    case Key::Esc:
        return 0x00;
    case Key::Tab:
        return 0x0F;
    case Key::Return:
        return 0x1C;
    case Key::Comma:
        return 0x30;
    case Key::Space:
        return 0x34;
    case Key::RollUp:
        return 0x36;
    case Key::RollDown:
        return 0x37;
    case Key::Ins:
        return 0x38;
    case Key::Del:
        return 0x39;
    case Key::Up:
        return 0x3A;
    case Key::Left:
        return 0x3B;
    case Key::Right:
        return 0x3C;
    case Key::Down:
        return 0x3D;
    case Key::Home:
        return 0x3E;
    case Key::CtrlC:
        return 0x29; // C
    case Key::Character:
        if (event.character >= '1' && event.character <= '9')
            return static_cast<uint8_t>(event.character - '1' + 0x01);
        if (event.character == '0')
            return 0x0A;
        return 0xFF;
    }
    return 0xFF;
}

// The character code the BIOS itself gives a key: the DOS console's key
// definitions play no part at this level.
uint8_t bios_code(const KeyEvent& event)
{
    int index = definition_index(event.key);
    if (index >= 0)
        return power_on_codes[index];
    switch (event.key) {
    case Key::Tab:
        return 0x09;
    case Key::Space:
        return 0x20;
    case Key::Return:
        return 0x0D;
    case Key::Esc:
        return 0x1B;
    case Key::CtrlC:
        return 0x03;
    case Key::Comma:
        return ',';
    case Key::Character:
        return static_cast<uint8_t>(event.character);
    default:
        return 0;
    }
}

int parse_count(const std::string& digits, const std::string& token)
{
    if (digits.empty() || digits.size() > 7 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        throw std::invalid_argument("bad count in key token '" + token + "'");
    return std::stoi(digits);
}

struct NamedKey {
    const char* name;
    Key key;
};
constexpr NamedKey named_keys[] = {
    {"tab", Key::Tab},      {"space", Key::Space},    {"return", Key::Return},      {"esc", Key::Esc},
    {"ctrl-c", Key::CtrlC}, {"roll-up", Key::RollUp}, {"roll-down", Key::RollDown}, {"ins", Key::Ins},
    {"del", Key::Del},      {"home", Key::Home},      {"comma", Key::Comma},
};
constexpr NamedKey cursor_keys[] = {
    {"up", Key::Up}, {"down", Key::Down}, {"left", Key::Left}, {"right", Key::Right}};

ScriptItem parse_token(const std::string& token)
{
    ScriptItem item;
    if (token.empty())
        throw std::invalid_argument("empty key token");
    if (token.rfind("pause:", 0) == 0) {
        item.is_pause = true;
        item.pause = parse_count(token.substr(6), token);
        return item;
    }
    if (token.size() == 1) {
        unsigned char c = static_cast<unsigned char>(token[0]);
        if (c < 0x20 || c > 0x7E)
            throw std::invalid_argument("key token is not a printable character");
        item.event.key = Key::Character;
        item.event.character = token[0];
        return item;
    }
    for (const auto& named : named_keys)
        if (token == named.name) {
            item.event.key = named.key;
            return item;
        }
    std::string rest = token;
    if (rest.rfind("shift+", 0) == 0) {
        item.event.shift = true;
        rest = rest.substr(6);
    }
    std::string name = rest;
    size_t star = rest.find('*');
    if (star != std::string::npos) {
        name = rest.substr(0, star);
        item.event.hold_reads = parse_count(rest.substr(star + 1), token);
    }
    for (const auto& cursor : cursor_keys)
        if (name == cursor.name) {
            item.event.key = cursor.key;
            return item;
        }
    throw std::invalid_argument("unknown key token '" + token + "'");
}

} // namespace

std::vector<ScriptItem> parse_key_script(const std::string& script)
{
    std::vector<ScriptItem> items;
    if (script.empty())
        return items;
    size_t start = 0;
    for (;;) {
        size_t comma = script.find(',', start);
        std::string token =
            script.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        items.push_back(parse_token(token));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return items;
}

Keyboard::Keyboard(const MachineConfig& config, std::function<void()> bios_call)
    : bios_call_(std::move(bios_call))
{
    for (uint16_t n = key_number_roll_up; n <= key_number_home; ++n)
        definitions_[n - key_number_roll_up] = default_definition(n);
    if (config.keys) {
        scripted_ = true;
        script_ = parse_key_script(*config.keys);
    }
}

KeyDefinition Keyboard::default_definition(uint16_t key_number)
{
    KeyDefinition definition{};
    if (key_number >= key_number_roll_up && key_number <= key_number_home)
        definition[0] = power_on_codes[key_number - key_number_roll_up];
    return definition;
}

std::optional<KeyEvent> Keyboard::take_key()
{
    if (queue_.empty())
        return std::nullopt;
    KeyEvent event = queue_.front();
    queue_.pop_front();
    return event;
}

std::vector<uint8_t> Keyboard::console_bytes(const KeyEvent& event) const
{
    int index = definition_index(event.key);
    if (index < 0)
        return {bios_code(event)};
    std::vector<uint8_t> bytes;
    for (uint8_t b : definitions_[static_cast<size_t>(index)]) {
        if (b == 0)
            break;
        bytes.push_back(b);
    }
    return bytes;
}

void Keyboard::type(const KeyEvent& event)
{
    if (event.key == Key::CtrlC) {
        request_ctrl_c();
        return;
    }
    if (queue_.size() >= buffer_size)
        return;
    // A new press lets go of the keys pressed before it.
    holds_.clear();
    if (uint8_t bit = group7_bit(event.key))
        holds_.push_back({bit, event.hold_reads, event.shift});
    queue_.push_back(event);
}

bool Keyboard::type_for_blocking_read()
{
    pause_left_ = -1;
    pause_ran_out_ = false;
    while (script_position_ < script_.size()) {
        const ScriptItem& item = script_[script_position_++];
        if (item.is_pause)
            continue; // blocking ends any pause at once
        type(item.event);
        return true;
    }
    return false;
}

bool Keyboard::type_for_status_call()
{
    while (script_position_ < script_.size()) {
        const ScriptItem& item = script_[script_position_];
        if (item.is_pause) {
            if (pause_left_ < 0)
                pause_left_ = item.pause;
            if (pause_left_ > 0) {
                --pause_left_;
                return false;
            }
            // Run out: what follows comes at this very call.
            ++script_position_;
            pause_left_ = -1;
            pause_ran_out_ = true;
            continue;
        }
        if (!pause_ran_out_)
            return false; // only a blocking read types a key without a pause
        pause_ran_out_ = false;
        ++script_position_;
        type(item.event);
        return true;
    }
    return false;
}

uint8_t Keyboard::group7_state()
{
    uint8_t bits = interactive_group7_;
    for (auto it = holds_.begin(); it != holds_.end();) {
        if (it->remaining > 0) {
            bits |= it->bit;
            --it->remaining;
            ++it;
        } else {
            it = holds_.erase(it); // this read finds the key let go
        }
    }
    return bits;
}

bool Keyboard::shift_state() const
{
    if (interactive_shift_)
        return true;
    return std::any_of(holds_.begin(), holds_.end(), [](const Hold& h) { return h.shift; });
}

void Keyboard::int18(pc98::KeyboardRegisters& r)
{
    // The viewer's scrolling loops talk only to the BIOS: let the host's
    // keyboard and screen keep up with them.
    if (bios_call_)
        bios_call_();
    switch (r.ah) {
    case bios_read_key:
        if (queue_.empty()) {
            r.ah = 0;
            r.al = 0;
        } else {
            KeyEvent event = queue_.front();
            queue_.pop_front();
            r.ah = scan_code(event);
            r.al = bios_code(event);
        }
        break;
    case bios_test_buffer:
        r.bh = queue_.empty() ? 0 : 1;
        if (!queue_.empty()) {
            r.ah = scan_code(queue_.front());
            r.al = bios_code(queue_.front());
        }
        break;
    case bios_shift_state:
        r.al = shift_state() ? 0x01 : 0x00;
        break;
    case bios_group_state:
        pace_held_key_read();
        r.ah = r.al == 7 ? group7_state() : 0;
        break;
    default:
        break;
    }
}

// A held cursor key scrolls one pixel per pass of the viewer's loop. On the
// emulated machine a pass takes microseconds, so a key held on the host's
// keyboard would race to the edge: reads of a held key's state take the
// time the BIOS call takes on a real machine, here 2 ms (500 pixels a
// second), on a schedule that catches up on the time the view took to draw.
// Scripts count reads, not time, and are not paced.
void Keyboard::pace_held_key_read()
{
    if (scripted_ || interactive_group7_ == 0)
        return;
    held_pacer_.pace();
}

void Keyboard::read_definition(uint16_t key_number, uint8_t* six_bytes) const
{
    if (auto d = definition(key_number))
        std::memcpy(six_bytes, d->data(), d->size());
}

void Keyboard::set_definition(uint16_t key_number, const uint8_t* six_bytes)
{
    if (key_number >= key_number_roll_up && key_number <= key_number_home)
        std::memcpy(definitions_[key_number - key_number_roll_up].data(), six_bytes, 6);
}

std::optional<KeyDefinition> Keyboard::definition(uint16_t key_number) const
{
    if (key_number < key_number_roll_up || key_number > key_number_home)
        return std::nullopt;
    return definitions_[key_number - key_number_roll_up];
}

bool Keyboard::definitions_restored() const
{
    for (uint16_t n = key_number_roll_up; n <= key_number_home; ++n)
        if (definitions_[n - key_number_roll_up] != default_definition(n))
            return false;
    return true;
}

void Keyboard::key_pressed(Key key, char character, bool shift)
{
    if (key == Key::Character &&
        (static_cast<unsigned char>(character) < 0x20 || static_cast<unsigned char>(character) > 0x7E))
        return;
    KeyEvent event;
    event.key = key;
    event.character = key == Key::Character ? character : 0;
    event.shift = shift;
    event.hold_reads = 1; // a press reads as down at least once
    type(event);
}

void Keyboard::key_held(Key key, bool held)
{
    uint8_t bit = group7_bit(key);
    if (bit == 0)
        return;
    if (held)
        interactive_group7_ |= bit;
    else
        interactive_group7_ &= static_cast<uint8_t>(~bit);
}

void Keyboard::shift_held(bool held)
{
    interactive_shift_ = held;
}

} // namespace machine
