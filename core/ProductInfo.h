#pragma once

/** Name and version of the product, as stored in its state files. */
namespace ProductInfo
{
inline constexpr const char* productName = "Auralith 2";
inline constexpr const char* companyName = "MORVEK";

inline constexpr int versionMajor = 2;
inline constexpr int versionMinor = 0;
inline constexpr int versionPatch = 3;

/** The version as the user and the backend see it. */
inline constexpr const char* versionText = "2.0.3";

/** major × 65536 + minor × 256 + patch, the form written into the state XML. */
inline constexpr int packedVersion = versionMajor * 65536 + versionMinor * 256 + versionPatch;
} // namespace ProductInfo
