// Build step: reads each window description, stops the build with FILE:LINE: what where one
// is malformed, and writes a source file that embeds them all, each named after its window
// class in capitals.
#include <cctype>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "ui/description.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: embed_descriptions OUT.cpp DESCRIPTION...\n";
        return 2;
    }
    std::ostringstream table;
    for (int i = 2; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        if (!in) {
            std::cerr << argv[i] << ": cannot read\n";
            return 1;
        }
        const std::string text{std::istreambuf_iterator<char>(in), {}};
        std::string name;
        try {
            name = ui::ParseDescription(argv[i], text).ClassName;
        } catch (const ui::DescriptionError& e) {
            std::cerr << e.what() << "\n";
            return 1;
        }
        for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (text.find(")desc\"") != std::string::npos) {
            std::cerr << argv[i] << ": holds the text )desc\" that ends the embedding\n";
            return 1;
        }
        table << "        {\"" << name << "\", R\"desc(" << text << ")desc\"},\n";
    }
    std::ofstream out(argv[1], std::ios::binary);
    out << "// Generated from the window descriptions at build time; do not edit.\n"
        << "#include \"forms/Descriptions.h\"\n\n"
        << "const std::vector<ui::DescriptionResource>& EmbeddedDescriptions() {\n"
        << "    static const std::vector<ui::DescriptionResource> kDescriptions{\n"
        << table.str() << "    };\n"
        << "    return kDescriptions;\n"
        << "}\n";
    return out ? 0 : 1;
}
