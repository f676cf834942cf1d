// Window descriptions: a small text format that lists a window's settings and its child
// controls, read into a tree and applied to a form when it is created.
//
//   TForm2 Form2 {            # class and object name
//       Caption = "Form2"     # numbers, "texts", identifiers, [sets]
//       Font.Height = -11     # nested settings by dotted name
//       TShape Shape1 {       # a child control, above the ones before it
//           OnMouseDown = Shape1MouseDown
//       }
//   }
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace ui {

class TForm;

// What is wrong with a description, as "RESOURCE:LINE: what".
class DescriptionError : public std::runtime_error {
  public:
    DescriptionError(std::string_view resource, int line, const std::string& what);
};

struct Value {
    enum Kind { Integer, String, Identifier, Set };
    Kind Type = Integer;
    int64_t Number = 0;
    std::string Text;                // String, Identifier
    std::vector<std::string> Items;  // Set
    int Line = 0;
};

struct Setting {
    std::string Name;  // dotted: "Font.Height"
    Value Val;
    int Line = 0;
};

struct ObjectDescription {
    std::string ClassName;
    std::string Name;
    std::vector<Setting> Settings;  // in the order written
    std::vector<ObjectDescription> Children;
    int Line = 0;
};

// An embedded description: its resource name and its text.
struct DescriptionResource {
    std::string_view Name;
    std::string_view Text;
};

// Reads a description; throws DescriptionError naming resource and line.
ObjectDescription ParseDescription(std::string_view resource, std::string_view text);

// The description of a form class: the resource named after it in capitals.
DescriptionResource FindDescription(const std::vector<DescriptionResource>& resources,
                                    std::string_view class_name);

// The largest client size of the framed windows the descriptions make, each way on its own,
// as their ClientWidth and ClientHeight say: what the desktop's scale must leave room for
// before any window is made. A description that does not read counts for nothing here; the
// creation of its window reports it.
struct ClientSize {
    int32_t Width = 0;
    int32_t Height = 0;
    friend bool operator==(const ClientSize&, const ClientSize&) = default;
};
ClientSize LargestFramedClient(const std::vector<DescriptionResource>& resources);

// Sets the form's settings, creates its controls in order and binds each named event to the
// form class's handler of that name.
void ApplyDescription(TForm& form, const DescriptionResource& resource);

}  // namespace ui
