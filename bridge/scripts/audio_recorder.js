// MediaRecorder for audio where the engine's own records nothing: WebKitGTK with a
// GStreamer older than 1.24.9 offers audio in mp4 alone, and that pipeline never
// delivers a byte. There the stream's samples are taken through WebAudio and handed
// out as 16-bit PCM WAV ("audio/wav") through the standard interface. An engine that
// records audio keeps its own recorder untouched.
(function () {
  const osName = __TEMPLATE_os_name__;
  const Engine = window.MediaRecorder;
  const AudioContextClass = window.AudioContext || window.webkitAudioContext;
  const Stream = window.MediaStream;
  if (typeof AudioContextClass !== 'function' || typeof Stream !== 'function') return;

  const engineSupports = (type) => {
    try {
      return typeof Engine === 'function' && Engine.isTypeSupported(type) === true;
    } catch (_) {
      return false;
    }
  };
  // WebKitGTK offers webm and ogg once its GStreamer can record them; one that offers
  // mp4 alone cannot record audio at all.
  const engineRecordsAudio =
    osName === 'linux'
      ? engineSupports('audio/webm') || engineSupports('audio/ogg')
      : ['audio/webm', 'audio/ogg', 'audio/mp4'].some(engineSupports);
  if (engineRecordsAudio) return;

  const kWav = 'audio/wav';
  const kWavNames = ['audio/wav', 'audio/wave', 'audio/x-wav', 'audio/vnd.wave'];
  const kChunkFrames = 2048;
  const kLeastTimeslice = 10;

  const essence = (type) => String(type).split(';')[0].trim().toLowerCase();

  // A WAV type with, at most, the PCM codec named.
  function isWavType(type) {
    const [name, ...parameters] = String(type).split(';');
    if (!kWavNames.includes(name.trim().toLowerCase())) return false;
    return parameters.every((parameter) => {
      const [key, value = ''] = parameter.split('=').map((part) => part.trim().toLowerCase());
      return key !== 'codecs' || ['1', 'pcm', '"1"', '"pcm"'].includes(value);
    });
  }

  function isTypeSupported(type) {
    const text = String(type);
    if (text === '' || isWavType(text)) return true;
    // The engine would accept an audio type it cannot record.
    if (essence(text).startsWith('audio/')) return false;
    return engineSupports(text);
  }

  const notSupported = (message) => new DOMException(message, 'NotSupportedError');
  const invalidState = (message) => new DOMException(message, 'InvalidStateError');

  // The header of a 16-bit PCM WAV file; a size of 0xffffffff stands for "up to the
  // end", as a header written before the length is known must.
  function wavHeader(sampleRate, channels, dataBytes) {
    const header = new DataView(new ArrayBuffer(44));
    const text = (at, value) => {
      for (let i = 0; i < value.length; i++) header.setUint8(at + i, value.charCodeAt(i));
    };
    const riffBytes = dataBytes === 0xffffffff ? 0xffffffff : 36 + dataBytes;
    text(0, 'RIFF');
    header.setUint32(4, riffBytes, true);
    text(8, 'WAVE');
    text(12, 'fmt ');
    header.setUint32(16, 16, true);
    header.setUint16(20, 1, true);
    header.setUint16(22, channels, true);
    header.setUint32(24, sampleRate, true);
    header.setUint32(28, sampleRate * channels * 2, true);
    header.setUint16(32, channels * 2, true);
    header.setUint16(34, 16, true);
    text(36, 'data');
    header.setUint32(40, dataBytes, true);
    return header.buffer;
  }

  // Interleaved little-endian 16-bit samples of the captured blocks.
  function pcm(blocks, channels) {
    const frames = blocks.reduce((sum, block) => sum + block[0].length, 0);
    const out = new DataView(new ArrayBuffer(frames * channels * 2));
    let at = 0;
    for (const block of blocks) {
      for (let i = 0; i < block[0].length; i++) {
        for (let c = 0; c < channels; c++) {
          const sample = Math.max(-1, Math.min(1, block[c][i]));
          out.setInt16(at, sample < 0 ? sample * 0x8000 : sample * 0x7fff, true);
          at += 2;
        }
      }
    }
    return out.buffer;
  }

  const dataEvent = (data) => {
    if (typeof window.BlobEvent === 'function') return new window.BlobEvent('dataavailable', { data });
    const event = new Event('dataavailable');
    Object.defineProperty(event, 'data', { value: data, enumerable: true });
    return event;
  };

  // One WebAudio tap per stream, kept running while the stream lives: a new capture
  // delivers only silence for its first second or two, so the tap is opened as soon as
  // the page has the microphone and recordings take from it. Until the first sound
  // (or a bounded wait, for a muted microphone) the tap is warming up and gives nothing.
  const kWarmUpMs = 3000;
  const taps = new WeakMap();

  const allEnded = (stream) => stream.getAudioTracks().every((track) => track.readyState === 'ended');

  const kQuantum = 128;

  // The channels of a block without the quanta that are silent in every channel.
  function heardQuanta(input) {
    const frames = input[0].length;
    const kept = input.map(() => new Float32Array(frames));
    let length = 0;
    for (let at = 0; at < frames; at += kQuantum) {
      const end = Math.min(frames, at + kQuantum);
      if (!input.some((samples) => samples.subarray(at, end).some((sample) => sample !== 0))) continue;
      input.forEach((samples, c) => kept[c].set(samples.subarray(at, end), length));
      length += end - at;
    }
    return kept.map((samples) => samples.subarray(0, length));
  }

  function tapOf(stream) {
    const open = taps.get(stream);
    if (open !== undefined && !open.closed) return open;
    // Larger render buffers: with the interactive default the engine's capture falls
    // behind and leaves gaps several times as often.
    const context = new AudioContextClass({ latencyHint: 'playback' });
    const settings = stream.getAudioTracks()[0].getSettings();
    const channels = Math.min(2, Math.max(1, settings.channelCount || 1));
    const source = context.createMediaStreamSource(stream);
    const taker = context.createScriptProcessor(kChunkFrames, channels, channels);
    const tap = {
      context,
      channels,
      sampleRate: context.sampleRate,
      heard: false,
      flowing: false,
      opened: Date.now(),
      takers: new Set(),
      waiting: [],
      closed: false,
    };
    tap.close = () => {
      if (tap.closed) return;
      tap.closed = true;
      taker.onaudioprocess = null;
      source.disconnect();
      taker.disconnect();
      context.close().catch(() => {});
      for (const taking of [...tap.takers]) taking.ended();
    };
    taker.onaudioprocess = (event) => {
      if (allEnded(stream)) {
        tap.close();
        return;
      }
      const input = [];
      for (let c = 0; c < channels; c++) input.push(event.inputBuffer.getChannelData(c));
      if (!tap.heard) tap.heard = input.some((samples) => samples.some((sample) => sample !== 0));
      if (!tap.flowing) {
        tap.flowing = tap.heard || Date.now() - tap.opened >= kWarmUpMs;
        if (!tap.flowing) return;
        for (const ready of tap.waiting.splice(0)) ready();
      }
      // Once sound has come, a render quantum of exact zeros is the engine filling in
      // for samples that had not arrived yet, not audio: it is left out. A microphone
      // that never gave a sound (muted) is recorded as the silence it gives.
      const block = tap.heard ? heardQuanta(input) : input.map((samples) => Float32Array.from(samples));
      if (block[0].length === 0) return;
      for (const taking of tap.takers) taking.take(block);
    };
    // The processor runs only when it leads somewhere; its output is never written,
    // so the microphone stays out of the speakers. (Behind a muted gain the engine
    // hands it silence.)
    source.connect(taker);
    taker.connect(context.destination);
    if (context.state === 'suspended' && typeof context.resume === 'function') {
      context.resume().catch(() => {});
    }
    taps.set(stream, tap);
    return tap;
  }

  const recorders = new WeakMap();
  const handlerNames = ['start', 'stop', 'dataavailable', 'pause', 'resume', 'error'];

  class MediaRecorder extends EventTarget {
    constructor(stream, options = {}) {
      if (!(stream instanceof Stream)) {
        throw new TypeError("Argument 1 ('stream') to the MediaRecorder constructor must be a MediaStream");
      }
      const mimeType = options && options.mimeType !== undefined ? String(options.mimeType) : '';
      if (!isTypeSupported(mimeType)) throw notSupported(`${mimeType} is not a supported type`);
      // Video stays the engine's: its recorder is handed out as it is.
      const video = stream.getVideoTracks().length > 0 || essence(mimeType).startsWith('video/');
      if (video) {
        if (typeof Engine !== 'function') throw notSupported('Recording video is not supported');
        return new Engine(stream, options);
      }
      super();
      recorders.set(this, {
        stream,
        mimeType,
        state: 'inactive',
        audioBitsPerSecond: 0,
        handlers: new Map(),
      });
    }

    static isTypeSupported(type) {
      return isTypeSupported(type);
    }

    get stream() {
      return recorders.get(this).stream;
    }
    get mimeType() {
      return recorders.get(this).mimeType;
    }
    get state() {
      return recorders.get(this).state;
    }
    get videoBitsPerSecond() {
      return 0;
    }
    get audioBitsPerSecond() {
      return recorders.get(this).audioBitsPerSecond;
    }
    get audioBitrateMode() {
      return 'constant';
    }

    start(timeslice) {
      const self = recorders.get(this);
      if (self.state !== 'inactive') throw invalidState('The recorder has already started');
      if (!self.stream.active || allEnded(self.stream)) {
        throw notSupported('The stream has no live audio track');
      }
      let tap;
      try {
        tap = tapOf(self.stream);
      } catch (error) {
        throw notSupported(`No audio capture: ${error}`);
      }
      self.state = 'recording';
      self.mimeType = kWav;
      self.audioBitsPerSecond = tap.sampleRate * tap.channels * 16;
      self.tap = tap;
      self.blocks = [];
      self.headerSent = false;
      self.started = false;
      self.sliced = timeslice !== undefined;
      self.every = Math.max(kLeastTimeslice, Number(timeslice) || 0);
      self.taking = {
        take: (block) => {
          if (self.state === 'recording') self.blocks.push(block);
        },
        // Every track ending ends the recording, as the standard says.
        ended: () => this.stop(),
      };
      tap.takers.add(self.taking);
      if (tap.flowing) {
        setTimeout(() => this.#begin(self), 0);
      } else {
        tap.waiting.push(() => this.#begin(self));
      }
    }

    stop() {
      const self = recorders.get(this);
      if (self.state === 'inactive') return;
      self.state = 'inactive';
      self.tap.takers.delete(self.taking);
      clearInterval(self.timer);
      setTimeout(() => {
        this.#begin(self);
        this.#deliver(self);
        this.dispatchEvent(new Event('stop'));
      }, 0);
    }

    pause() {
      const self = recorders.get(this);
      if (self.state === 'inactive') throw invalidState('The recorder is not recording');
      if (self.state === 'paused') return;
      self.state = 'paused';
      setTimeout(() => this.dispatchEvent(new Event('pause')), 0);
    }

    resume() {
      const self = recorders.get(this);
      if (self.state === 'inactive') throw invalidState('The recorder is not recording');
      if (self.state === 'recording') return;
      self.state = 'recording';
      setTimeout(() => this.dispatchEvent(new Event('resume')), 0);
    }

    requestData() {
      const self = recorders.get(this);
      if (self.state === 'inactive') throw invalidState('The recorder is not recording');
      setTimeout(() => this.#deliver(self), 0);
    }

    // The start event comes once sound is taken; a recording stopped before that
    // still tells its start first.
    #begin(self) {
      if (self.started) return;
      self.started = true;
      this.dispatchEvent(new Event('start'));
      if (self.sliced && self.state !== 'inactive') {
        self.timer = setInterval(() => this.#deliver(self), self.every);
      }
    }

    // Hands out what was taken since the last delivery. A recording in slices starts
    // with a header for a stream of unknown length, so that the slices put together
    // are one file; a recording in one piece gets its exact length.
    #deliver(self) {
      const body = pcm(self.blocks, self.tap.channels);
      self.blocks = [];
      const parts = [];
      if (!self.headerSent) {
        parts.push(wavHeader(self.tap.sampleRate, self.tap.channels, self.sliced ? 0xffffffff : body.byteLength));
        self.headerSent = true;
      }
      parts.push(body);
      this.dispatchEvent(dataEvent(new Blob(parts, { type: kWav })));
    }
  }

  for (const name of handlerNames) {
    Object.defineProperty(MediaRecorder.prototype, `on${name}`, {
      get() {
        return recorders.get(this).handlers.get(name) || null;
      },
      set(handler) {
        const handlers = recorders.get(this).handlers;
        if (handlers.has(name)) this.removeEventListener(name, handlers.get(name));
        if (typeof handler === 'function') {
          handlers.set(name, handler);
          this.addEventListener(name, handler);
        } else {
          handlers.delete(name);
        }
      },
      enumerable: true,
      configurable: true,
    });
  }

  Object.defineProperty(window, 'MediaRecorder', {
    value: MediaRecorder,
    writable: true,
    enumerable: false,
    configurable: true,
  });

  // The tap opens as the page gets the microphone, so that it has warmed up by the
  // time a recording starts.
  const Devices = window.MediaDevices;
  const engineGetUserMedia = Devices && Devices.prototype.getUserMedia;
  if (typeof engineGetUserMedia === 'function') {
    Object.defineProperty(Devices.prototype, 'getUserMedia', {
      value: function getUserMedia(constraints) {
        const asked = engineGetUserMedia.call(this, constraints);
        asked.then(
          (stream) => {
            try {
              if (stream.getAudioTracks().length > 0) tapOf(stream);
            } catch (_) {
              // A recording reports it when it starts.
            }
          },
          () => {},
        );
        return asked;
      },
      writable: true,
      enumerable: true,
      configurable: true,
    });
  }
})();
