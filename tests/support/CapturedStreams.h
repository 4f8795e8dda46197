/*
 * Swaps the buffers of std::cout and std::cerr for two in-memory ones and puts the old ones back
 * at destruction. Each character or run written is appended to a string under that stream's lock,
 * and the getters return a copy taken under the same lock.
 */
#pragma once

#include <iostream>
#include <mutex>
#include <streambuf>
#include <string>

/** Catches what is written to std::cout and std::cerr while it lives; writes
    from several threads are serialised. Restore (destroy) only after every
    thread that writes has ended. */
class CapturedStreams
{
public:
    CapturedStreams() : oldOut (std::cout.rdbuf (&out)), oldErr (std::cerr.rdbuf (&err)) {}

    ~CapturedStreams()
    {
        std::cout.rdbuf (oldOut);
        std::cerr.rdbuf (oldErr);
    }

    std::string standardOutput() const { return out.text(); }
    std::string standardError() const { return err.text(); }

private:
    class LockedText : public std::streambuf
    {
    public:
        std::string text() const
        {
            const std::lock_guard<std::mutex> guard (lock);
            return contents;
        }

    protected:
        int_type overflow (int_type c) override
        {
            /* An end-of-file argument carries no character, so nothing is stored, yet not_eof
               still reports success. */
            if (! traits_type::eq_int_type (c, traits_type::eof()))
            {
                const std::lock_guard<std::mutex> guard (lock);
                contents += traits_type::to_char_type (c);
            }
            return traits_type::not_eof (c);
        }

        std::streamsize xsputn (const char* s, std::streamsize n) override
        {
            const std::lock_guard<std::mutex> guard (lock);
            contents.append (s, static_cast<size_t> (n));
            return n;
        }

    private:
        mutable std::mutex lock;
        std::string contents;
    };

    /* Declared first, so built before the constructor hands their addresses to the streams. */
    LockedText out, err;
    std::streambuf* oldOut;
    std::streambuf* oldErr;
};
