#pragma once
#include <string>

// The account that first-generation cameras expect in the query of their HTTP requests. It is a
// setting (profile key Software\Corvane\OrvikaPCTool\Camera, values HttpUser and HttpPassword)
// whose defaults are the values these cameras ship with.
class CCameraHttpAccount {
public:
    // "usr=<user>&pwd=<password>" as the camera reads it.
    static std::string Query();
};
