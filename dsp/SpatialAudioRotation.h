#pragma once

#include <vector>

/** Rotation of a real spherical-harmonic sound field (ACN channel order) by yaw, pitch and roll,
    built with the recurrence of Ivanic and Ruedenberg. */
class SpatialAudioRotation
{
public:
    explicit SpatialAudioRotation (int order);

    int getOrder() const { return order; }
    int getChannelCount() const { return channels; }

    /** Angles in degrees. A change of 0.01 degrees or less is ignored. */
    void setAngles (float yawDegrees, float pitchDegrees, float rollDegrees);
    bool isChanged() const { return changed; }

    /** Rebuilds the matrix from the angles; only when the angles changed. No allocation. */
    void recomputeIfChanged();

    /** Row-major (channels x channels) matrix: row = output channel, column = input channel. */
    float matrix (int row, int column) const { return rotation[std::size_t (row * channels + column)]; }

    /** Rotates `activeChannels` rows of interleaved complex spectra (`bins` values each, row stride
        `rowStride` floats) from `in` to `out`. Only complete degree bands are rotated; rows of a
        band cut by `activeChannels` are copied, since the columns they would need are not there. */
    void apply (const float* in, float* out, int activeChannels, int bins, int rowStride) const;

    float V (int l, int m, int n, const float* R1, const float* previous, int previousSize) const;
    float Wf (int l, int m, int n, const float* R1, const float* previous, int previousSize) const;

private:
    float P (int i, int l, int a, int b, const float* R1, const float* previous, int previousSize) const;
    float coefficient (const std::vector<float>& table, int l, int m, int n) const;

    int order = 0;
    int channels = 1;
    std::vector<int> bandStart, bandEnd;
    std::vector<float> rotation;
    std::vector<std::vector<float>> u, v, w; // per degree, (2l+1)^2, indexed [m+l][n+l]
    std::vector<std::vector<float>> work;    // per degree block during a recompute
    float yaw = 0.0f, pitch = 0.0f, roll = 0.0f;
    bool changed = true;
};
