// A strict reader of JSON text (RFC 8259): what the command's reports hold, read back for
// comparison. Nothing beyond the standard: no comments, no trailing commas, one value per text.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

struct JsonValue
{
    enum Kind
    {
        JSON_NULL,
        JSON_BOOL,
        JSON_NUMBER,
        JSON_STRING,
        JSON_ARRAY,
        JSON_OBJECT,
    };
    Kind kind = JSON_NULL;
    bool boolean = false;
    double number = 0;
    std::string text; // a string's value, in UTF-8
    std::vector<JsonValue> items;
    std::map<std::string, JsonValue> members; // a name given twice is an error

    // The member called `name` of an object; null when this is not an object or has no such member.
    const JsonValue* Find(const std::string& name) const;
};

// Parses `text` as one JSON value with nothing but white space around it. False, with *error
// naming the line and column and what was wrong, for anything that is not JSON, for nesting
// deeper than 64 and for numbers out of double's range.
bool ParseJson(const std::string& text, JsonValue* value, std::string* error);
