// Text that must not outlive its use in memory: the key as typed, in the
// window and on the command line. The engine reads it as a string_view.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/secure_wipe.h"
#include "platform/wiping_allocator.h"

namespace orrelin {

// Its bytes live in one block of the heap from construction on, never in the
// object itself: a string's small buffer would stay behind, unwiped, wherever
// the object had been. A block it outgrows is wiped when it is given back, so
// is its last block when it goes, and bytes it gives up by shrinking are
// wiped at once. Assigning to it wipes what it held first.
class SecretText {
public:
    SecretText() { text_.reserve(FIRST_CAPACITY); }
    // Implicit on purpose: made from a text wherever a string would be.
    SecretText(std::string_view text) : SecretText() { text_.append(text); }  // NOLINT(google-explicit-constructor)
    SecretText(const SecretText& other) : SecretText(other.view()) {}
    // The other is left empty, in a block of its own: the move allocates that
    // block, so it may throw.
    // NOLINTNEXTLINE(performance-noexcept-move-constructor)
    SecretText(SecretText&& other) : SecretText() { text_.swap(other.text_); }
    SecretText& operator=(const SecretText& other) {
        if (this != &other) assign(other.view());
        return *this;
    }
    // The other is left empty, in the block this one held, wiped.
    SecretText& operator=(SecretText&& other) noexcept {
        if (this != &other) {
            clear();
            text_.swap(other.text_);
        }
        return *this;
    }
    SecretText& operator=(std::string_view text) {
        assign(text);
        return *this;
    }
    ~SecretText() = default;  // the allocator wipes the block

    // `text` must not lie in this text's own bytes.
    void assign(std::string_view text) {
        clear();
        text_.append(text);
    }
    void clear() {
        platform::secure_wipe(text_.data(), text_.size());
        text_.clear();
    }
    void resize(std::size_t size) {
        if (size < text_.size()) platform::secure_wipe(text_.data() + size, text_.size() - size);
        text_.resize(size);
    }
    void push_back(char c) { text_.push_back(c); }
    void pop_back() { resize(text_.size() - 1); }

    char* data() { return text_.data(); }
    const char* data() const { return text_.data(); }
    const char* c_str() const { return text_.c_str(); }
    std::size_t size() const { return text_.size(); }
    std::size_t capacity() const { return text_.capacity(); }
    bool empty() const { return text_.empty(); }
    char back() const { return text_.back(); }
    std::string_view view() const { return text_; }
    // Implicit on purpose: given wherever a text is read.
    operator std::string_view() const { return text_; }  // NOLINT(google-explicit-constructor)

    friend bool operator==(const SecretText& a, std::string_view b) { return a.view() == b; }

private:
    // Past what a string keeps in its small buffer, and enough for most
    // keys as they are typed.
    static constexpr std::size_t FIRST_CAPACITY = 64;

    std::basic_string<char, std::char_traits<char>, platform::WipingAllocator<char>> text_;
};

}  // namespace orrelin
