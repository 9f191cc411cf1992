// The line buffer in which handlers build the lines of the listing.
//
// It offers the few string operations that line building needs (append,
// push_back, resize, assign, clear), all inline: the listing of a large module
// makes hundreds of millions of small appends, and an out-of-line string
// append costs more than the characters it copies. Lines of up to 256
// characters (nearly all) live inside the buffer; longer ones (long names,
// comment texts, wrapped iterated data) move to the heap and grow there, so no
// line is ever cut.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

namespace modpeek {

class line_buffer {
public:
    line_buffer() noexcept = default;
    line_buffer(std::size_t count, char c) { append(count, c); }
    explicit line_buffer(std::string_view s) { append(s); }
    line_buffer(const line_buffer& other) { append(other.view()); }
    line_buffer& operator=(const line_buffer& other) {
        if (this != &other) assign(other.view());
        return *this;
    }
    line_buffer& operator=(std::string_view s) {
        assign(s);
        return *this;
    }

    const char* data() const noexcept { return data_; }
    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    char back() const noexcept { return data_[size_ - 1]; }
    std::string_view view() const noexcept { return {data_, size_}; }
    operator std::string_view() const noexcept { return view(); }

    void clear() noexcept { size_ = 0; }
    void pop_back() noexcept {
        if (size_ != 0) --size_;
    }

    void append(const char* s, std::size_t n) {
        if (n > capacity_ - size_) grow(n);
        if (n != 0) std::memcpy(data_ + size_, s, n);
        size_ += n;
    }
    void append(std::string_view s) { append(s.data(), s.size()); }
    void append(std::size_t count, char c) {
        if (count > capacity_ - size_) grow(count);
        std::memset(data_ + size_, c, count);
        size_ += count;
    }
    // Lengthens the line by n characters and returns where they go, for the
    // caller to write them there.
    char* extend(std::size_t n) {
        if (n > capacity_ - size_) grow(n);
        char* at = data_ + size_;
        size_ += n;
        return at;
    }
    void push_back(char c) {
        if (size_ == capacity_) grow(1);
        data_[size_++] = c;
    }
    line_buffer& operator+=(std::string_view s) {
        append(s);
        return *this;
    }
    line_buffer& operator+=(char c) {
        push_back(c);
        return *this;
    }

    void assign(std::string_view s) {
        size_ = 0;
        append(s);
    }
    void assign(const char* s, std::size_t n) { assign(std::string_view(s, n)); }

    // Cuts the line back to n characters, or pads it with c up to n.
    void resize(std::size_t n, char c = '\0') {
        if (n <= size_) {
            size_ = n;
        } else {
            append(n - size_, c);
        }
    }

    // Moves the line into `capacity` bytes of storage at `at` that another
    // owner holds (standard output's buffer), keeping its first `keep`
    // characters at most. The storage must not overlap the line's own after
    // `keep` characters; a line that outgrows it moves to the heap as usual.
    void place(char* at, std::size_t capacity, std::size_t keep) noexcept {
        if (keep > size_) keep = size_;
        if (at != data_ && keep != 0) std::memmove(at, data_, keep);
        data_ = at;
        capacity_ = capacity;
        size_ = keep;
    }

    // Sets the length of a line whose characters were put in place by the
    // storage's owner (at most the capacity).
    void set_size(std::size_t n) noexcept { size_ = n; }

    // Returns an empty line to its own storage.
    void place_in_own_storage() noexcept {
        heap_.reset();
        data_ = local_;
        capacity_ = local_capacity;
        size_ = 0;
    }

private:
    // Makes room for `more` characters beyond the current size.
    void grow(std::size_t more) {
        std::size_t wanted = size_ + more;
        std::size_t capacity = capacity_ * 2;
        if (capacity < wanted) capacity = wanted;
        auto bigger = std::make_unique<char[]>(capacity);
        if (size_ != 0) std::memcpy(bigger.get(), data_, size_);
        heap_ = std::move(bigger);
        data_ = heap_.get();
        capacity_ = capacity;
    }

    static constexpr std::size_t local_capacity = 256;
    char local_[local_capacity];
    std::unique_ptr<char[]> heap_;
    char* data_ = local_;
    std::size_t size_ = 0;
    std::size_t capacity_ = local_capacity;
};

}  // namespace modpeek
