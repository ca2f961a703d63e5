// The probe's JSON writer: one document built value by value, the commas
// placed by the writer, the strings escaped by JsonString (lint.h), so that
// a printer only says what comes in which order.
#ifndef QUORVEL_PROBE_JSON_WRITER_H
#define QUORVEL_PROBE_JSON_WRITER_H

#include <string>
#include <vector>

#include "tools/probe/lint.h"

class JsonWriter
{
public:
    JsonWriter &BeginObject()
    {
        Separate();
        text_ += '{';
        first_.push_back(true);
        return *this;
    }
    JsonWriter &EndObject()
    {
        text_ += '}';
        first_.pop_back();
        return *this;
    }
    JsonWriter &BeginArray()
    {
        Separate();
        text_ += '[';
        first_.push_back(true);
        return *this;
    }
    JsonWriter &EndArray()
    {
        text_ += ']';
        first_.pop_back();
        return *this;
    }
    // The name of the next member of the object.
    JsonWriter &Key(const char *lpName)
    {
        Separate();
        text_ += JsonString(lpName) + ':';
        bAfterKey_ = true;
        return *this;
    }
    JsonWriter &String(const std::string &text)
    {
        Separate();
        text_ += JsonString(text);
        return *this;
    }
    // null for an empty text.
    JsonWriter &OptionalString(const std::string &text)
    {
        return text.empty() ? Null() : String(text);
    }
    JsonWriter &Number(long long n)
    {
        Separate();
        text_ += std::to_string(n);
        return *this;
    }
    JsonWriter &Bool(bool b)
    {
        Separate();
        text_ += b ? "true" : "false";
        return *this;
    }
    JsonWriter &Null()
    {
        Separate();
        text_ += "null";
        return *this;
    }
    JsonWriter &Strings(const std::vector<std::string> &texts)
    {
        BeginArray();
        for (const std::string &text : texts) {
            String(text);
        }
        return EndArray();
    }
    const std::string &Text() const
    {
        return text_;
    }

private:
    // A comma before every value but the first of its object or array; none
    // between a member's name and its value.
    void Separate()
    {
        if (bAfterKey_) {
            bAfterKey_ = false;
            return;
        }
        if (!first_.empty()) {
            if (!first_.back()) {
                text_ += ',';
            }
            first_.back() = false;
        }
    }

    std::string text_;
    std::vector<bool> first_;
    bool bAfterKey_ = false;
};

#endif
