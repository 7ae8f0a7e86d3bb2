#pragma once

#include <string>
#include <string_view>

// A password read by the tool: wiped (sodium_memzero) when it goes, never copied.
class SecretText {
  public:
    SecretText() = default;
    ~SecretText();
    SecretText(SecretText&& other) noexcept;
    SecretText& operator=(SecretText&& other) noexcept;
    SecretText(const SecretText&) = delete;
    SecretText& operator=(const SecretText&) = delete;

    // Room for a typical password is kept from the start, so that appending does not leave
    // unwiped copies behind in freed blocks.
    void append(char c);
    void wipe();

    std::string_view view() const { return text_; }
    // For the store's calls that take a std::string; the copy is the caller's to wipe.
    const std::string& str() const { return text_; }
    bool empty() const { return text_.empty(); }
    bool operator==(const SecretText& other) const { return text_ == other.text_; }

  private:
    std::string text_;
};
