// Values for the tests and fuzz targets of printing and of the template
// engine: strings and complex numbers with storage that lasts the whole
// program, and a record of the shape the tool hands to templates.
#pragma once

#include <complex>
#include <deque>
#include <string>

#include "printing/printing.hpp"

namespace test_values {

class SwitchRecord final : public printing::Record {
public:
    explicit SwitchRecord(bool on) : on_(on) {}
    std::string_view type_name() const override { return "cmd.divovoConfig"; }
    std::size_t field_count() const override { return 1; }
    std::string_view field_name(std::size_t) const override { return "ConfigureOAuth"; }
    printing::Value field(std::size_t) const override { return printing::Value::boolean(on_); }

private:
    bool on_;
};

inline printing::Value record(bool on) {
    static const SwitchRecord off_record(false), on_record(true);
    return printing::Value::record(on ? &on_record : &off_record);
}

inline printing::Value string(std::string s) {
    static std::deque<std::string> bytes;
    static std::deque<printing::Text> texts;
    bytes.push_back(std::move(s));
    texts.push_back({bytes.back()});
    return printing::Value::string(&texts.back());
}

inline printing::Value complex(double re, double im) {
    static std::deque<std::complex<double>> numbers;
    numbers.emplace_back(re, im);
    return printing::Value::complex(&numbers.back());
}

}  // namespace test_values
