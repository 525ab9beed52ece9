// libyaml's event parser alone over a file, every event dropped: the floor
// for the YAML reader.
#include <yaml.h>

#include <string>

#include "alone.hpp"

int main(int argc, char** argv) {
    return run_alone(argc, argv, [](const std::string& bytes) {
        yaml_parser_t parser;
        yaml_parser_initialize(&parser);
        yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
        bool ok = true;
        for (bool done = false; !done;) {
            yaml_event_t e;
            if (!yaml_parser_parse(&parser, &e)) {
                ok = false;
                break;
            }
            done = e.type == YAML_STREAM_END_EVENT || e.type == YAML_DOCUMENT_END_EVENT;
            yaml_event_delete(&e);
        }
        yaml_parser_delete(&parser);
        return ok;
    });
}
